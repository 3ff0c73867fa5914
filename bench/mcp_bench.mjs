// MCP tool calls through the official client SDK against the plain JSON-lines requests that serve
// them, alternately in one run on the rig display: a "screenshot" tool call against a "screenshot"
// request, a "click" tool call against a "click" request with the same point.
//
// Usage: node bench/mcp_bench.mjs --agent PATH --results FILE [--rounds N]
// Appends one tab-separated row per comparison to FILE (what, ours, peer, ratio, goal, met).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const sdk = path.join(root, 'tests/mcp/node_modules/@modelcontextprotocol/sdk/dist/esm');
const { Client } = await import(pathToFileURL(path.join(sdk, 'client/index.js')));
const { StdioClientTransport } = await import(pathToFileURL(path.join(sdk, 'client/stdio.js')));

const options = { rounds: 30 };
for (let i = 2; i < process.argv.length; i += 2) options[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
const rounds = Number(options.rounds);

// The plain protocol: one agent, a request line out, its reply line in.
function plainAgent(binary) {
    const child = spawn(binary, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let buffered = '';
    const waiting = [];
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
        buffered += chunk;
        let end;
        while ((end = buffered.indexOf('\n')) >= 0) {
            const line = buffered.slice(0, end);
            buffered = buffered.slice(end + 1);
            waiting.shift()(line);
        }
    });
    return {
        request(object) {
            return new Promise((resolve) => {
                waiting.push((line) => resolve(JSON.parse(line)));
                child.stdin.write(JSON.stringify(object) + '\n');
            });
        },
        close() {
            child.stdin.end();
        },
    };
}

async function timed(action) {
    const start = process.hrtime.bigint();
    const result = await action();
    return [Number(process.hrtime.bigint() - start) / 1e6, result];
}

function summary(values) {
    const sorted = [...values].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    const digits = median < 10 ? 2 : 1;
    return { median, text: `${median.toFixed(digits)} ms (${sorted[0].toFixed(digits)}–${sorted.at(-1).toFixed(digits)})` };
}

const client = new Client({ name: 'deskhand-bench', version: '1.0.0' });
await client.connect(new StdioClientTransport({ command: options.agent, args: ['--mcp'], env: process.env, stderr: 'inherit' }));
const plain = plainAgent(options.agent);

const cases = [
    {
        what: 'MCP "screenshot" tool call through the SDK (1920 × 1080 to 1280 wide)',
        peer: 'plain "screenshot" request',
        tool: () => client.callTool({ name: 'screenshot', arguments: {} }),
        request: () => plain.request({ op: 'screenshot' }),
    },
    {
        what: 'MCP "click" tool call through the SDK',
        peer: 'plain "click" request',
        tool: () => client.callTool({ name: 'click', arguments: { x: 900, y: 700 } }),
        request: () => plain.request({ op: 'click', x: 1350, y: 1050 }),
        spacing: 550,
    },
];

const rows = [];
for (const c of cases) {
    const ours = [], theirs = [];
    // One of each to warm up: the first screenshot sets up shared memory, the first click the
    // pointer state.
    await c.tool();
    await c.request();
    for (let i = 0; i < rounds; i++) {
        const [toolMs, result] = await timed(c.tool);
        if (result.isError) throw new Error(`${c.what}: ${JSON.stringify(result.content)}`);
        const [requestMs, reply] = await timed(c.request);
        if (!reply.ok) throw new Error(`${c.peer}: ${JSON.stringify(reply)}`);
        ours.push(toolMs);
        theirs.push(requestMs);
        // A click within the double-click interval (0.4 s on X11, and 0.1 s more) of the one before waits until it
        // has passed, so that it is not counted as a double click: the rounds are spaced wider.
        await new Promise((resolve) => setTimeout(resolve, c.spacing ?? 10));
    }
    const a = summary(ours), b = summary(theirs);
    const ratio = a.median / b.median;
    rows.push([c.what, a.text, `${c.peer}: ${b.text}`, `${ratio.toFixed(2)}× the plain request`, 'reported', '—'].join('\t'));
}

await client.close();
plain.close();
fs.appendFileSync(options.results, rows.map((row) => row + '\n').join(''));
