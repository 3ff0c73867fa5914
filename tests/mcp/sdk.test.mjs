// deskhand --mcp driven by the official MCP client SDK, on a rig display (run_sdk_tests.sh sets
// DISPLAY, DESKHAND_BINARY, DESKHAND_PROBE and SCRATCH_DIR). Results are judged from the other
// side: files written by a shell in a real terminal, images decoded by djpeg, the pointer as
// xdotool reads it, the keys and buttons held as the X server tells deskhand-probe.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

const binary = process.env.DESKHAND_BINARY;
const scratch = fs.mkdtempSync(path.join(process.env.SCRATCH_DIR ?? '/tmp', 'mcp-'));
const children = [];

function connect(env = process.env) {
    const client = new Client({ name: 'deskhand-tests', version: '1.0.0' });
    const transport = new StdioClientTransport({ command: binary, args: ['--mcp'], env, stderr: 'pipe' });
    return client.connect(transport).then(() => client);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, condition, bound = 15000) {
    const end = Date.now() + bound;
    for (;;) {
        const value = await condition();
        if (value) return value;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await sleep(50);
    }
}

// A terminal running a plain shell in the scratch folder.
function terminal(title, background, geometry) {
    const child = spawn('xterm', ['-title', title, '-bg', background, '-fg', 'white', '-geometry', geometry, '-e', 'sh'], {
        cwd: scratch,
        env: { ...process.env, PS1: '$ ', ENV: '' },
        stdio: 'ignore',
    });
    children.push(child);
    return child;
}

// The decoded pixels of a JPEG, through djpeg.
function decode(base64) {
    const ppm = execFileSync('djpeg', ['-pnm'], { input: Buffer.from(base64, 'base64'), maxBuffer: 1 << 26 });
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString('latin1'));
    assert.ok(header, 'djpeg gives a binary PPM');
    const width = Number(header[1]);
    const height = Number(header[2]);
    const pixels = ppm.subarray(header[0].length);
    assert.equal(pixels.length, width * height * 3);
    return { width, height, at: (x, y) => [...pixels.subarray((y * width + x) * 3, (y * width + x) * 3 + 3)] };
}

function imageOf(result) {
    assert.notEqual(result.isError, true, JSON.stringify(result.content));
    const image = result.content.find((item) => item.type === 'image');
    assert.ok(image, 'an image item');
    assert.equal(image.mimeType, 'image/jpeg');
    const text = result.content.find((item) => item.type === 'text').text;
    const [, w, h] = /(\d+)x(\d+) pixels/.exec(text);
    return { picture: decode(image.data), stated: { width: Number(w), height: Number(h) }, text };
}

// What the X server holds down: key codes and the pointer's button and modifier mask.
function held() {
    return JSON.parse(execFileSync(process.env.DESKHAND_PROBE, ['--held']).toString());
}
const button1Mask = 0x100;
const button3Mask = 0x400;

function textOf(result) {
    return result.content.filter((item) => item.type === 'text').map((item) => item.text).join('\n');
}

async function windowNamed(client, title) {
    return until(`window ${title}`, async () => {
        const result = await client.callTool({ name: 'list_windows', arguments: {} });
        return result.structuredContent.windows.find((w) => w.title === title);
    });
}

async function fileText(name) {
    const file = path.join(scratch, name);
    return until(`${name} to be written`, () => {
        try {
            const text = fs.readFileSync(file, 'utf8');
            return text.endsWith('\n') ? text : undefined;
        } catch {
            return undefined;
        }
    });
}

let client;
before(async () => {
    terminal('mcp-green', '#00a000', '60x12+60+60');
    terminal('mcp-red', '#d00000', '70x16+900+420');
    client = await connect();
    await windowNamed(client, 'mcp-green');
    await windowNamed(client, 'mcp-red');
});

after(async () => {
    await client?.close();
    for (const child of children) child.kill();
});

test('lists every tool with an object schema and annotations', async () => {
    assert.equal(client.getServerVersion().name, 'deskhand');
    const { tools } = await client.listTools();
    const byName = Object.fromEntries(tools.map((tool) => [tool.name, tool]));
    assert.deepEqual(Object.keys(byName).sort(), [
        'act_on_element', 'activate_window', 'capture_window', 'click', 'clipboard_read', 'clipboard_write', 'cursor_position', 'drag',
        'element_tree', 'find_elements', 'hold_key', 'key', 'list_windows', 'mouse_down', 'mouse_move', 'mouse_up', 'screenshot',
        'scroll', 'settle', 'type', 'wait', 'wait_for_element', 'zoom',
    ]);
    for (const tool of tools) {
        assert.equal(tool.inputSchema.type, 'object', tool.name);
        assert.ok(tool.description.length > 20, tool.name);
        for (const key of tool.inputSchema.required ?? []) assert.ok(key in tool.inputSchema.properties, `${tool.name}.${key}`);
    }
    assert.deepEqual(byName.click.inputSchema.required, ['x', 'y']);
    for (const name of ['cursor_position', 'list_windows']) assert.equal(byName[name].outputSchema?.type, 'object', name);
    for (const name of ['screenshot', 'cursor_position', 'list_windows', 'capture_window'])
        assert.equal(byName[name].annotations.readOnlyHint, true, name);
    for (const name of ['click', 'type', 'key', 'drag']) assert.equal(byName[name].annotations.readOnlyHint, false, name);
});

test('a screenshot decodes to the size it states', async () => {
    for (const [args, width, height] of [[{}, 1280, 720], [{ max_width: 640 }, 640, 360], [{ screen: 0, max_width: 4000 }, 1920, 1080]]) {
        const { picture, stated } = imageOf(await client.callTool({ name: 'screenshot', arguments: args }));
        assert.deepEqual(stated, { width, height }, JSON.stringify(args));
        assert.deepEqual([picture.width, picture.height], [width, height], JSON.stringify(args));
    }
});

test('a click at screenshot pixels focuses that terminal, and typed commands run there', async () => {
    const green = await windowNamed(client, 'mcp-green');
    assert.notEqual((await client.callTool({ name: 'activate_window', arguments: { id: green.id } })).isError, true);
    await sleep(300);
    const { picture } = imageOf(await client.callTool({ name: 'screenshot', arguments: {} }));
    // The red terminal's pixels, as the screenshot shows them.
    let sumX = 0, sumY = 0, count = 0;
    for (let y = 0; y < picture.height; y += 2) {
        for (let x = 0; x < picture.width; x += 2) {
            const [r, g, b] = picture.at(x, y);
            if (r > 170 && g < 70 && b < 70) {
                sumX += x;
                sumY += y;
                count++;
            }
        }
    }
    assert.ok(count > 1000, `the red terminal is in the screenshot (${count} samples)`);
    const x = Math.round(sumX / count), y = Math.round(sumY / count);
    const clicked = await client.callTool({ name: 'click', arguments: { x, y } });
    assert.notEqual(clicked.isError, true, textOf(clicked));
    // The pointer is where the pixel maps to: 1.5 points per pixel on this 1920-wide screen.
    const location = execFileSync('xdotool', ['getmouselocation', '--shell']).toString();
    // (A point half way between two pixels of the screen may land on either.)
    assert.ok(Math.abs(Number(/X=(\d+)/.exec(location)[1]) - x * 1.5) <= 0.5, `${location} for pixel ${x}`);
    assert.ok(Math.abs(Number(/Y=(\d+)/.exec(location)[1]) - y * 1.5) <= 0.5, `${location} for pixel ${y}`);
    await sleep(300);
    const typed = await client.callTool({ name: 'type', arguments: { text: 'echo clicked-$((6 * 7)) > clicked.txt\n' } });
    assert.notEqual(typed.isError, true, textOf(typed));
    assert.equal(await fileText('clicked.txt'), 'clicked-42\n');
});

test('key combinations reach the terminal', async () => {
    const red = await windowNamed(client, 'mcp-red');
    await client.callTool({ name: 'activate_window', arguments: { id: red.id } });
    await sleep(300);
    const steps = [
        ['type', { text: 'echo wrong' }],
        ['key', { keys: 'ctrl+u' }],  // the terminal's line kill
        ['type', { text: 'echo right-' }],
        ['key', { keys: 'shift+x' }],
        ['type', { text: ' > keys.txt' }],
        ['key', { keys: 'Return' }],
    ];
    for (const [name, args] of steps) {
        const result = await client.callTool({ name, arguments: args });
        assert.notEqual(result.isError, true, `${name}: ${textOf(result)}`);
    }
    assert.equal(await fileText('keys.txt'), 'right-X\n');
});

test('a window listed can be captured', async () => {
    const red = await windowNamed(client, 'mcp-red');
    assert.match(red.id, /^\d+$/);
    assert.ok(red.w > 300 && red.h > 200, JSON.stringify(red));
    const { picture, stated } = imageOf(await client.callTool({ name: 'capture_window', arguments: { id: red.id, max_width: 300 } }));
    assert.equal(stated.width, 300);
    assert.deepEqual([picture.width, picture.height], [stated.width, stated.height]);
    const [r, g, b] = picture.at(150, Math.round(picture.height * 0.8));
    assert.ok(r > 150 && g < 90 && b < 90, `the capture shows the red terminal (${r},${g},${b})`);
});

test('the pointer is reported in screenshot pixels', async () => {
    await client.callTool({ name: 'screenshot', arguments: { max_width: 960 } });
    const moved = await client.callTool({ name: 'mouse_move', arguments: { x: 100, y: 50 } });
    assert.notEqual(moved.isError, true, textOf(moved));
    const location = execFileSync('xdotool', ['getmouselocation', '--shell']).toString();
    assert.equal(/X=(\d+)/.exec(location)[1], '200');
    assert.equal(/Y=(\d+)/.exec(location)[1], '100');
    const position = await client.callTool({ name: 'cursor_position', arguments: {} });
    assert.deepEqual([position.structuredContent.x, position.structuredContent.y], [100, 50]);
    assert.deepEqual(JSON.parse(textOf(position)).point, { x: 200, y: 100 });
});

test('failures are tool errors with a reason to act on', async () => {
    const cases = [
        ['key', { keys: 'ctrl+Retrun' }, /unknown key: Retrun \(did you mean Return\?\)/],
        ['activate_window', { id: '123' }, /^no window 123 \(closed/],
        ['capture_window', { id: '123' }, /^no window 123 \(closed/],
        ['click', { x: 10 }, /missing argument: y/],
        ['scroll', { x: 1, y: 1, direction: 'sideways' }, /direction must be one of up, down, left, right/],
        // Arguments the schema forbids do nothing and say which.
        ['click', { x: 100, y: 100, buton: 'right' }, /^click: unknown argument buton \(did you mean button\?\)/],
        ['screenshot', { x: 0, y: 0, w: 200, h: 200 }, /^screenshot: unknown argument x/],
        ['mouse_move', { x: -50, y: 5000 }, /^mouse_move: x is outside the latest screenshot/],
        ['click', { x: 10, y: 10, count: 2.5 }, /^click: count must be a whole number from 1 to 3, not 2.5/],
        ['key', { keys: 'ctrl+' }, /^key: keys has an empty key name in "ctrl\+"/],
        ['wait', { duration: 'long' }, /^wait: duration must be a whole number/],
    ];
    for (const [name, args, reason] of cases) {
        const result = await client.callTool({ name, arguments: args });
        assert.equal(result.isError, true, name);
        assert.match(textOf(result), reason, name);
    }
    assert.deepEqual(held(), { keys: [], state: 0 }, 'nothing held after the refused calls');

    // A window that was listed and has closed since.
    const gone = terminal('mcp-gone', '#0000c0', '40x8+400+700');
    const listed = await windowNamed(client, 'mcp-gone');
    gone.kill();
    await until('the window to close', async () => {
        const result = await client.callTool({ name: 'list_windows', arguments: {} });
        return !result.structuredContent.windows.some((w) => w.id === listed.id);
    });
    const result = await client.callTool({ name: 'activate_window', arguments: { id: listed.id } });
    assert.equal(result.isError, true);
    assert.match(textOf(result), new RegExp(`^no window ${listed.id} \\(closed`));

    // Without an X display every tool that needs one says so.
    const env = { ...process.env };
    delete env.DISPLAY;
    const blind = await connect(env);
    try {
        for (const name of ['screenshot', 'list_windows', 'type']) {
            const failed = await blind.callTool({ name, arguments: name === 'type' ? { text: 'x' } : {} });
            assert.equal(failed.isError, true, name);
            assert.equal(textOf(failed), 'no X display: DISPLAY is unset', name);
        }
    } finally {
        await blind.close();
    }
});

test('a dialog is filled in and confirmed through its controls', async () => {
    // A GTK entry dialog on the accessibility bus; it prints what its field holds when OK is pressed.
    const env = { ...process.env, HOME: scratch, GSETTINGS_BACKEND: 'memory', GNOME_ACCESSIBILITY: '1' };
    delete env.NO_AT_BRIDGE;
    const dialog = spawn('zenity', ['--entry', '--title=mcp-entry', '--text=Your name'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    children.push(dialog);
    let printed = '';
    dialog.stdout.on('data', (chunk) => (printed += chunk));
    const exited = new Promise((resolve) => dialog.on('exit', resolve));
    const window = await windowNamed(client, 'mcp-entry');
    imageOf(await client.callTool({ name: 'screenshot', arguments: { max_width: 960 } }));
    // The dialog joins the accessibility bus a moment after it shows.
    const found = await until('the entry field', async () => {
        const result = await client.callTool({ name: 'wait_for_element', arguments: { id: window.id, role: 'text field', timeout: 1000 } });
        return result.isError ? undefined : textOf(result);
    });
    const [, field, x, y, w, h] = /^\[([^\]]+)\] text field .*\((\d+),(\d+) (\d+)x(\d+)\)/m.exec(found);
    // Screenshot pixels of 2 points each: the field lies inside the dialog.
    assert.ok(x * 2 >= window.x && y * 2 >= window.y && (+x + +w) * 2 <= window.x + window.w + 2 && (+y + +h) * 2 <= window.y + window.h + 2,
        `${found} inside ${JSON.stringify(window)}`);

    const tree = textOf(await client.callTool({ name: 'element_tree', arguments: { id: window.id } }));
    assert.match(tree, new RegExp(`^ +\\[${field}\\] text field`, 'm'), tree);
    assert.match(tree, /^ +\[[^\]]+\] (push )?button "OK"/m, tree);

    const set = await client.callTool({ name: 'act_on_element', arguments: { ref: field, action: 'setValue', value: 'Ada Lovelace' } });
    assert.notEqual(set.isError, true, textOf(set));
    const buttons = textOf(await client.callTool({ name: 'find_elements', arguments: { id: window.id, role: 'button', name: 'ok', exact: true } }));
    const [, ok] = /^\[([^\]]+)\] button "OK"/m.exec(buttons) ?? [];
    assert.ok(ok, buttons);
    const pressed = await client.callTool({ name: 'act_on_element', arguments: { ref: ok, action: 'press' } });
    assert.notEqual(pressed.isError, true, textOf(pressed));
    await exited;
    assert.equal(printed, 'Ada Lovelace\n');
    // Its references went with it.
    const stale = await client.callTool({ name: 'act_on_element', arguments: { ref: field, action: 'focus' } });
    assert.equal(stale.isError, true, textOf(stale));
    assert.match(textOf(stale), /is gone/);
});

test('an unknown tool is a protocol error', async () => {
    await assert.rejects(client.callTool({ name: 'teleport', arguments: {} }), (error) => {
        assert.ok(error instanceof McpError);
        assert.equal(error.code, -32602);
        assert.match(error.message, /unknown tool: teleport/);
        return true;
    });
});

test('the clipboard is exchanged with other applications', async () => {
    const text = 'Grüße Ελλάδα ✓ from the model';
    const written = await client.callTool({ name: 'clipboard_write', arguments: { text } });
    assert.notEqual(written.isError, true, textOf(written));
    assert.equal(execFileSync('xclip', ['-selection', 'clipboard', '-o']).toString(), text);
    // xclip keeps serving what it copied from a process of its own: no pipe of ours stays open.
    execFileSync('xclip', ['-selection', 'clipboard', '-i'], { input: 'copied by xclip', stdio: ['pipe', 'ignore', 'ignore'] });
    // It takes the clipboard over in its own time.
    await until('the clipboard to hold what xclip copied', async () => {
        const read = await client.callTool({ name: 'clipboard_read', arguments: {} });
        assert.notEqual(read.isError, true, textOf(read));
        return textOf(read) === 'copied by xclip';
    });
});

test('settle waits for a quiet screen and says when it stays busy', async () => {
    const quiet = await client.callTool({ name: 'settle', arguments: { quiet: 100, timeout: 3000 } });
    assert.notEqual(quiet.isError, true, textOf(quiet));
    const busy = spawn('xterm', ['-title', 'mcp-busy', '-geometry', '40x8+500+500', '-e', 'sh', '-c', 'while :; do date +%N; done'], {
        stdio: 'ignore',
    });
    children.push(busy);
    try {
        await windowNamed(client, 'mcp-busy');
        const result = await client.callTool({ name: 'settle', arguments: { quiet: 200, timeout: 600 } });
        assert.equal(result.isError, true, textOf(result));
        assert.match(textOf(result), /still changing after 600 ms/);
    } finally {
        busy.kill();
    }
});

test('ping is answered and progress reported while a tool waits', async () => {
    const order = [];
    const progress = [];
    const waiting = client
        .callTool({ name: 'wait', arguments: { duration: 2500 } }, undefined, { onprogress: (p) => progress.push(p) })
        .then((result) => {
            order.push('wait');
            return result;
        });
    await sleep(200);
    await client.ping();
    order.push('ping');
    const result = await waiting;
    assert.notEqual(result.isError, true, textOf(result));
    assert.deepEqual(order, ['ping', 'wait']);
    assert.ok(progress.length >= 1, 'at least one progress notification');
    for (const [i, p] of progress.entries()) {
        assert.equal(p.total, 2500);
        if (i) assert.ok(p.progress > progress[i - 1].progress, JSON.stringify(progress));
    }
});

test('a cancelled tool sends no result and leaves nothing held', async () => {
    // Every message the server sends and the client sends, seen beside the SDK.
    const transport = client.transport;
    const seen = [];
    const sent = [];
    const onmessage = transport.onmessage;
    const send = transport.send;
    transport.onmessage = (message, extra) => {
        seen.push(message);
        onmessage.call(transport, message, extra);
    };
    transport.send = (message, options) => {
        sent.push(message);
        return send.call(transport, message, options);
    };
    try {
        await client.callTool({ name: 'screenshot', arguments: {} });
        const cases = [
            ['hold_key', { keys: 'shift', duration: 30000 }, (h) => h.keys.length > 0],
            ['drag', { x: 300, y: 300, to_x: 900, to_y: 600, button: 'right', duration: 30000 }, (h) => (h.state & button3Mask) !== 0],
            ['wait', { duration: 30000 }, () => true],
        ];
        for (const [name, args, pressed] of cases) {
            const controller = new AbortController();
            const call = client.callTool({ name, arguments: args }, undefined, { signal: controller.signal, timeout: 60000 });
            call.catch(() => {});
            await until(`${name} to press`, () => pressed(held()));
            const id = sent.filter((m) => m.method === 'tools/call' && m.params.name === name).at(-1).id;
            controller.abort('no longer wanted');
            await assert.rejects(call);
            // Served in order: a result for the cancelled call would come before this one's.
            const after = await client.callTool({ name: 'cursor_position', arguments: {} });
            assert.notEqual(after.isError, true, textOf(after));
            assert.ok(sent.some((m) => m.method === 'notifications/cancelled' && m.params.requestId === id), name);
            assert.ok(!seen.some((m) => m.id === id), `no response to the cancelled ${name}`);
            assert.deepEqual(held(), { keys: [], state: 0 }, `nothing held after the cancelled ${name}`);
        }
    } finally {
        transport.onmessage = onmessage;
        transport.send = send;
    }
});

test('a button held and a zoomed region', async () => {
    const { stated } = imageOf(await client.callTool({ name: 'screenshot', arguments: { max_width: 960 } }));
    assert.deepEqual(stated, { width: 960, height: 540 });
    const down = await client.callTool({ name: 'mouse_down', arguments: { x: 400, y: 20 } });
    assert.notEqual(down.isError, true, textOf(down));
    assert.equal(held().state & button1Mask, button1Mask);
    const up = await client.callTool({ name: 'mouse_up', arguments: {} });
    assert.notEqual(up.isError, true, textOf(up));
    assert.equal(held().state, 0);

    const zoomed = imageOf(await client.callTool({ name: 'zoom', arguments: { x: 100, y: 50, w: 200, h: 100 } }));
    // 2 points per pixel of that screenshot: the region at full resolution is twice as large.
    assert.deepEqual([zoomed.picture.width, zoomed.picture.height], [400, 200]);
    assert.match(zoomed.text, /scale 1 points per pixel, 2 times the screenshot/);
    // Tool coordinates are still the screenshot's.
    await client.callTool({ name: 'mouse_move', arguments: { x: 10, y: 10 } });
    assert.match(execFileSync('xdotool', ['getmouselocation', '--shell']).toString(), /X=20\nY=20\n/);
});
