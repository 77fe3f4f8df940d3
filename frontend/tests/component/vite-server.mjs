// The Vite server a component test file serves the front-end from. Test files
// run at once, each with its own server: each keeps its own cache folder, and
// no dependency is bundled on the fly (a bundle found mid-run makes Vite
// reload the page under a test). Lit is plain ES modules and needs none.
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createServer } from 'vite';

export const frontendRoot = fileURLToPath(new URL('../..', import.meta.url));

// A started server and the address it listens on.
export async function startViteServer() {
  const server = await createServer({
    root: frontendRoot,
    logLevel: 'error',
    cacheDir: process.env.ORVANE_VITE_CACHE_DIR ?? join(frontendRoot, 'node_modules', '.vite-component-tests'),
    optimizeDeps: { noDiscovery: true, include: [] },
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
  });
  await server.listen();
  return { server, base: server.resolvedUrls.local[0].replace(/\/$/, '') };
}

// CTest reads this exit code as a skip: a file that could not run never reads as passed.
export const SKIPPED = 77;
