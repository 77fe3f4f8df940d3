// An assistant as the program sees one: the real bridge (orvane-mcp) on its
// standard input and output, one JSON-RPC message a line, calling the tools
// of the program the window runs.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { until } from './webdriver.mjs';

export class AssistantClient {
  constructor(bridge, env) {
    this.nextId = 1;
    this.answers = new Map();
    this.proc = spawn(bridge, [], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    createInterface({ input: this.proc.stdout }).on('line', (line) => {
      let m;
      try {
        m = JSON.parse(line);
      } catch {
        return;
      }
      if (m.id !== undefined) this.answers.set(m.id, m);
    });
  }

  async request(method, params) {
    const id = this.nextId++;
    this.proc.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`);
    await until(`the bridge's answer to ${method}`, () => this.answers.has(id), 30000, 20);
    const m = this.answers.get(id);
    this.answers.delete(id);
    if (m.error) throw new Error(`${method}: ${m.error.message}`);
    return m.result;
  }

  // Once the program answers tools (it reads its catalogue first).
  async connect() {
    await this.request('initialize', { protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'window-journey', version: '1' } });
    this.proc.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n');
    await until('the program answering the assistant', async () => {
      try {
        return !(await this.request('tools/call', { name: 'orvane_collection_list_own', arguments: {} })).isError;
      } catch {
        return false;
      }
    }, 30000, 200);
  }

  // A tool's parsed answer; a refusal throws with its text.
  async call(name, args) {
    const r = await this.request('tools/call', { name, arguments: args });
    const text = r.content?.[0]?.text ?? '';
    if (r.isError) throw new Error(`${name}: ${text}`);
    return JSON.parse(text);
  }

  stop() {
    this.proc.stdin.end();
    this.proc.kill('SIGKILL');
  }
}
