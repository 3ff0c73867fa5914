// MCP tool calls through the official client SDK against the plain JSON-lines requests that serve
// them and against one xdotool or ImageMagick import process per action, in turn in one run on the
// rig display: a screenshot, a click, 200 characters typed and a paced drag.
//
// Usage: node bench/mcp_bench.mjs --agent PATH --results FILE [--rounds N]
// Appends one tab-separated row per comparison to FILE (what, ours, peer, ratio, goal, met).
import { execFile, spawn } from 'node:child_process';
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

// One process per action, as a script driving the desktop with command-line tools does.
function processRun(command, args) {
    return new Promise((resolve, reject) => {
        execFile(command, args, { encoding: 'buffer', maxBuffer: 1 << 26 }, (error, stdout) => {
            if (error) reject(error);
            else resolve({ ok: true, bytes: stdout.length });
        });
    });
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

// 200 characters of plain text (no line feed: the rig's focus may be anywhere).
const text = 'The quick brown fox jumps over the lazy dog, 0123456789. '.repeat(4).slice(0, 200);
// A paced drag as the "drag" request makes one (0.3 s of moves), and as xdotool makes it with
// the same pauses: press, a first move of 12 points, steps every 16 ms, a pause, release.
const dragSteps = ['mousemove', '300', '300', 'mousedown', '1', 'sleep', '0.06', 'mousemove', '312', '300', 'sleep', '0.06'];
for (let i = 1; i <= 19; i++) dragSteps.push('mousemove', String(312 + Math.round((588 * i) / 19)), '300', 'sleep', '0.016');
dragSteps.push('sleep', '0.12', 'mouseup', '1');

const cases = [
    {
        what: 'MCP "screenshot" tool call through the SDK (1920 × 1080 to 1280 wide)',
        tool: () => client.callTool({ name: 'screenshot', arguments: {} }),
        request: () => plain.request({ op: 'screenshot' }),
        peer: 'plain "screenshot" request',
        process: () => processRun('import', ['-silent', '-window', 'root', '-resize', '1280x', '-quality', '62', 'jpeg:-']),
        processPeer: 'one import process (root window to a 1280-wide JPEG)',
    },
    {
        what: 'MCP "click" tool call through the SDK',
        tool: () => client.callTool({ name: 'click', arguments: { x: 900, y: 700 } }),
        request: () => plain.request({ op: 'click', x: 1350, y: 1050 }),
        peer: 'plain "click" request',
        process: () => processRun('xdotool', ['mousemove', '1350', '1050', 'click', '1']),
        processPeer: 'one xdotool process (mousemove, click)',
        spacing: 550,
    },
    {
        what: 'MCP "type" tool call through the SDK, 200 characters',
        tool: () => client.callTool({ name: 'type', arguments: { text } }),
        request: () => plain.request({ op: 'text', text }),
        peer: 'plain "text" request',
        process: () => processRun('xdotool', ['type', '--', text]),
        processPeer: 'one xdotool type process (its default 12 ms per key)',
    },
    {
        what: 'MCP "drag" tool call through the SDK, paced over 0.3 s',
        tool: () => client.callTool({ name: 'drag', arguments: { x: 200, y: 200, to_x: 600, to_y: 200, duration: 300 } }),
        request: () => plain.request({ op: 'drag', x: 300, y: 300, toX: 900, toY: 300, duration: 300 }),
        peer: 'plain "drag" request',
        process: () => processRun('xdotool', dragSteps),
        processPeer: 'one xdotool process with the same pauses',
    },
];

const rows = [];
for (const c of cases) {
    const ours = [], theirs = [], processes = [];
    // One of each to warm up: the first screenshot sets up shared memory, the first click the
    // pointer state.
    await c.tool();
    await c.request();
    await c.process();
    for (let i = 0; i < rounds; i++) {
        // A click within the double-click interval (0.4 s on X11, and 0.1 s more) of the one before waits until it
        // has passed, so that it is not counted as a double click: the rounds are spaced wider.
        const pause = () => new Promise((resolve) => setTimeout(resolve, c.spacing ?? 10));
        const [toolMs, result] = await timed(c.tool);
        if (result.isError) throw new Error(`${c.what}: ${JSON.stringify(result.content)}`);
        await pause();
        const [requestMs, reply] = await timed(c.request);
        if (!reply.ok) throw new Error(`${c.peer}: ${JSON.stringify(reply)}`);
        await pause();
        const [processMs] = await timed(c.process);
        await pause();
        ours.push(toolMs);
        theirs.push(requestMs);
        processes.push(processMs);
    }
    const a = summary(ours), b = summary(theirs), p = summary(processes);
    rows.push([c.what, a.text, `${c.peer}: ${b.text}`, `${(a.median / b.median).toFixed(2)}× the plain request`, 'reported', '—'].join('\t'));
    rows.push([c.what, a.text, `${c.processPeer}: ${p.text}`, `${(p.median / a.median).toFixed(1)}× faster than the process`, 'reported', '—'].join('\t'));
}

await client.close();
plain.close();
fs.appendFileSync(options.results, rows.map((row) => row + '\n').join(''));
