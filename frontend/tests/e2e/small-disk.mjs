// A journey's data folder on a small disk of its own: the run goes on in a
// mount namespace of its own (`unshare -m`, or `-Urm` for a user without the
// right to mount), whose tmpfs no one else sees and which no ending of the run
// can leave mounted; the folder's content is moved onto a 64 MiB tmpfs
// mounted over it, and a filler file takes the room a journey wants gone.
import { spawnSync } from 'node:child_process';
import { closeSync, cpSync, openSync, rmSync, statfsSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { SKIPPED } from './webdriver.mjs';

const OWN_MOUNTS = 'ORVANE_E2E_OWN_MOUNTS';

// Runs the journey at `url` again inside a mount namespace of its own and
// ends with its exit code; inside one already, returns at once.
export function inOwnMountNamespace(url, argv) {
  if (process.env[OWN_MOUNTS]) return;
  const flags = process.getuid() === 0 ? ['-m'] : ['-Urm'];
  const probe = spawnSync('/usr/bin/unshare', [...flags, 'true']);
  if (probe.status !== 0) {
    const text = `no mount namespace can be made here (unshare ${flags.join(' ')}: ${String(probe.stderr).trim()})`;
    if (process.env.CI) throw new Error(text);
    console.log(`${text}; skipping`);
    process.exit(SKIPPED);
  }
  const run = spawnSync('/usr/bin/unshare', [...flags, process.execPath, fileURLToPath(url), ...argv],
    { stdio: 'inherit', env: { ...process.env, [OWN_MOUNTS]: '1' } });
  process.exit(run.status ?? 1);
}

// The data folder moved onto a disk of 64 MiB of its own, mounted over it.
export function dataOnASmallDisk(work, data) {
  const saved = join(work, 'data-copy');
  cpSync(data, saved, { recursive: true });
  const mounted = spawnSync('/usr/bin/mount', ['-t', 'tmpfs', '-o', 'size=64m,mode=0755', 'tmpfs', data]);
  if (mounted.status !== 0) {
    const text = `cannot mount a tmpfs on the data folder: ${String(mounted.stderr).trim()}`;
    if (process.env.CI) throw new Error(text);
    console.log(`${text}; skipping`);
    process.exit(SKIPPED);
  }
  cpSync(saved, data, { recursive: true });
  rmSync(saved, { recursive: true, force: true });
}

export const fillerOf = (data) => join(data, 'filler');

const freeBytes = (data) => {
  const s = statfsSync(data);
  return s.bavail * s.bsize;
};

// One file takes the disk's room until `leave` bytes are free (whole pages),
// or until the kernel says it is full.
export function fillTheDisk(data, leave = 0) {
  rmSync(fillerOf(data), { force: true });
  const fd = openSync(fillerOf(data), 'w');
  try {
    for (const size of [1 << 20, 64 << 10, 4 << 10, 512, 1]) {
      const block = Buffer.alloc(size, 0x78);
      while (leave === 0 || freeBytes(data) - size >= leave) {
        try {
          if (writeSync(fd, block) < size) break;
        } catch (e) {
          if (e.code !== 'ENOSPC') throw e;
          break;
        }
      }
    }
  } finally {
    closeSync(fd);
  }
}
