#!/usr/bin/env node
// A deskhand session: list the windows, fit one, click and type into it, capture it and the
// screen, save its icon.
//
//     node client.js [AGENT [TITLE]]
//
// AGENT is the deskhand binary (default: deskhand on the PATH). TITLE picks the first window
// whose title contains it (default: the front-most window). Writes window.jpg, screen.jpg and
// icon.png here.
// No dependencies beyond Node.js itself.
'use strict';
const { spawn } = require('node:child_process');
const { createInterface } = require('node:readline');
const { writeFileSync } = require('node:fs');

// One deskhand process: each request is one JSON line in, its reply one JSON line out, in order.
function startAgent(path) {
  const child = spawn(path, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  const failAll = (error) => waiting.splice(0).forEach(({ reject }) => reject(error));
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift().resolve(JSON.parse(line)));
  const exited = new Promise((resolve) => child.on('close', (code) => {
    failAll(new Error('the agent has ended'));
    resolve(code);
  }));
  child.on('error', failAll);
  child.stdin.on('error', failAll);
  const request = (op, args = {}) => new Promise((resolve, reject) => {
    waiting.push({ resolve, reject });
    child.stdin.write(JSON.stringify({ op, ...args }) + '\n');
  });
  return {
    request,
    async must(op, args) {
      const reply = await request(op, args);
      if (!reply.ok) throw new Error(`${op} failed: ${JSON.stringify(reply)}`);
      return reply;
    },
    // End of input: the agent releases anything still held and exits with status 0.
    close: () => (child.stdin.end(), exited),
  };
}

// What stands in the way when "permissions" reports something missing.
function whyNotPermitted(granted) {
  if (process.platform === 'darwin') {
    return 'the agent lacks a permission (grant Accessibility and Screen Recording to this program in ' +
      `System Settings > Privacy & Security): ${JSON.stringify(granted)}`;
  }
  const display = process.env.DISPLAY;
  if (!display) return 'no X display: DISPLAY is not set (run this inside an X session, or start one with scripts/run)';
  if (!granted.accessibility && !granted.screen) {
    return `the X display ${display} cannot be reached (is its server running, and may this user connect?)`;
  }
  return `the X server on ${display} lacks what the agent needs (XTEST for input, or a way to read window images): ${JSON.stringify(granted)}`;
}

async function main() {
  const agent = startAgent(process.argv[2] || 'deskhand');
  const title = process.argv[3] || '';

  const granted = await agent.must('permissions');
  if (!granted.accessibility || !granted.screen) throw new Error(whyNotPermitted(granted));

  const { windows } = await agent.must('windows');
  for (const w of windows) console.log(`${w.id.padStart(10)}  ${w.w} x ${w.h}  ${w.app}: ${w.title}`);
  const window = windows.find((w) => w.title.includes(title));
  if (!window) throw new Error(`no window with "${title}" in its title`);
  const id = window.id; // ids are text: pass them back exactly as they came

  await agent.must('activate', { id });
  await agent.must('fit', { id, aspect: 16 / 9 });
  // A click in the middle of the window, found in the detailed list (its frame in points).
  const placed = (await agent.must('windows', { details: true })).windows.find((w) => w.id === id);
  await agent.must('moveTo', { x: placed.x + placed.w / 2, y: placed.y + placed.h / 2 });
  await agent.must('click');
  await agent.must('text', { text: 'hello from deskhand' });

  // The whole primary screen; pixel (px, py) shows the point frame.x + px * frame.w / w, ...
  const screen = await agent.must('screenshot', { maxWidth: 1280 });
  writeFileSync('screen.jpg', Buffer.from(screen.jpg, 'base64'));
  console.log(`screen.jpg: ${screen.w} x ${screen.h} pixels of the screen area ${JSON.stringify(screen.frame)}`);

  const shot = await agent.must('capture', { id, maxWidth: 800, quality: 70 });
  writeFileSync('window.jpg', Buffer.from(shot.jpg, 'base64'));
  console.log(`window.jpg: ${shot.w} x ${shot.h} pixels`);

  const icon = await agent.must('windowIcon', { id, size: 64 });
  writeFileSync('icon.png', Buffer.from(icon.png, 'base64'));
  console.log('icon.png: 64 x 64');

  await agent.must('restore', { id }); // back to the frame it had before "fit"
  return agent.close();
}

main().then((code) => process.exit(code ?? 1), (error) => {
  console.error(error.message);
  process.exit(1);
});
