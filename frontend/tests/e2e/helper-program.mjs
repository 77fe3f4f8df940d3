// A helper program on the test's display (the desktop driver, a drop target):
// it reads one command a line and answers with lines; MOTION lines (a drop
// target answering drag positions) are counted, not kept.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { until } from './webdriver.mjs';

export class HelperProgram {
  constructor(path, args, env) {
    this.lines = [];
    this.motions = 0;  // drag positions a drop target has answered
    this.proc = spawn(path, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
    createInterface({ input: this.proc.stdout }).on('line', (l) => {
      if (l === 'MOTION') this.motions += 1;
      else this.lines.push(l);
    });
  }

  // Waits for `line` and returns the lines before it, taking them and it.
  async take(line, timeoutMs = 20000) {
    await until(`"${line}" from ${this.proc.spawnfile}`, () => this.lines.includes(line), timeoutMs, 20);
    const at = this.lines.indexOf(line);
    return this.lines.splice(0, at + 1).slice(0, at);
  }

  async send(command, endLine = 'ok') {
    this.proc.stdin.write(`${command}\n`);
    return this.take(endLine);
  }

  stop() {
    this.proc.stdin.end();
    this.proc.kill('SIGKILL');
  }
}
