// The browser build online: one server (ballfall --headless) listens on ENet
// for a desktop ballfall-bot and on WebSocket for the page in headless
// Chromium. The page hosts a room, the bot joins it, both pick colours, the
// page starts the game, and both play it to the end: the page's result popup
// and the bot's final line give the same scores. Then the server goes away
// and the page says so. Run: node --test tests/web/ (BALLFALL_BUILD: the
// desktop build with the server and the bot, default build).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { createServer } from 'node:net';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  findElement, findText, launchBrowser, playUntilResult, serveFolder, shownTexts, sleep,
} from './browser.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const webDir = process.env.BALLFALL_WEB_DIR || join(root, 'build-web', 'web');
const build = process.env.BALLFALL_BUILD || join(root, 'build');

const freeTcpPort = () => new Promise((resolve) => {
  const server = createServer();
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});
const freeUdpPort = () => new Promise((resolve) => {
  const socket = createSocket('udp4');
  socket.bind(0, '127.0.0.1', () => {
    const { port } = socket.address();
    socket.close(() => resolve(port));
  });
});

// A child process whose output is kept; stopped at the end of the file.
const children = [];
function start(program, args) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  child.output = '';
  child.stdout.on('data', (d) => { child.output += d; });
  child.stderr.on('data', (d) => { child.output += d; });
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  children.push(child);
  return child;
}

let site;
let browser;
before(async () => {
  assert.ok(existsSync(join(webDir, 'ballfall.wasm')), `no browser build in ${webDir}`);
  assert.ok(existsSync(join(build, 'ballfall')), `no desktop build in ${build}`);
  site = await serveFolder(webDir);
});
after(async () => {
  if (browser) await browser.close();
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
  if (site) site.close();
});

async function tapNamed(probe, name) {
  const element = findElement(probe, name);
  assert.ok(element, `no ${name} among: ${shownTexts(probe).join(' | ')}`);
  await browser.click(await browser.centre(probe, element));
}

test('a browser and a desktop bot play one game through one server', async () => {
  const udpPort = await freeUdpPort();
  const wsPort = await freeTcpPort();
  const server = start(join(build, 'ballfall'),
    ['--headless', '--port', String(udpPort), '--ws-port', String(wsPort)]);
  for (let i = 0; i < 100 && !/WebSocket connections on TCP port/.test(server.output); ++i) await sleep(50);
  assert.match(server.output, /WebSocket connections on TCP port/);

  browser = await launchBrowser({ width: 800, height: 450, scale: 1.5 });  // a phone on its side
  await browser.open(`${site.url}?server=127.0.0.1:${wsPort}`);
  let probe = await browser.waitFor('the home page', (p) => findElement(p, 'play_online') && p);
  await tapNamed(probe, 'play_online');
  probe = await browser.waitFor('the lobby, connected',
    (p) => findText(p, /^Connected to 127\.0\.0\.1:/) && p);
  await browser.screenshot('online-lobby');

  // Host a room named by typing into the field: a tap opens the phone's
  // keyboard (the page's hidden field takes focus), whose text arrives as
  // input without key presses; a hardware keyboard's keys follow. Each
  // letter lands once.
  await browser.tap(await browser.centre(probe, findElement(probe, 'room_name')));
  await browser.waitFor('the on-screen keyboard',
    async () => (await browser.evaluate('document.activeElement && document.activeElement.id')) === 'keyboard');
  await browser.session.send('Input.insertText', { text: 'web' });
  await browser.waitFor('the text from the on-screen keyboard',
    (p) => p.elements.some((e) => e.input === 'web'));
  await browser.type('room');
  probe = await browser.waitFor('the typed name',
    (p) => p.elements.some((e) => e.input === 'webroom') && p);
  await tapNamed(probe, 'host');
  probe = await browser.waitFor('the room popup', (p) => findElement(p, 'color_Blue') && p);
  await tapNamed(probe, 'color_Blue');

  const bot = start(join(build, 'tools', 'ballfall-bot'),
    ['--server', `127.0.0.1:${udpPort}`, '--join', '--color', 'Yellow', '--timeout', '120']);
  probe = await browser.waitFor('the bot in the room, ready to start',
    (p) => p.elements.find((e) => e.name === 'start' && e.interactable) && p, 30000);
  await browser.screenshot('online-room');
  await tapNamed(probe, 'start');
  probe = await browser.waitFor('the online board', (p) => findElement(p, 'drop') && p, 20000);
  await browser.screenshot('online-board');

  // The page's turns, until the result shows.
  const result = await playUntilResult(
    browser, (p) => findElement(p, 'winner') && findElement(p, 'final_score') && p);
  assert.ok(result, `the game ended; shown: ${shownTexts(await browser.probe()).join(' | ')}`);
  await browser.screenshot('online-result');
  const names = result.elements.filter((e) => e.name === 'final_name').map((e) => e.text);
  const scores = result.elements.filter((e) => e.name === 'final_score').map((e) => Number(e.text));

  assert.equal(await bot.exited, 0, bot.output);
  const final = /final (\S+) (\d+) (\S+) (\d+)/.exec(bot.output);
  assert.ok(final, bot.output);
  const botScores = { [final[1]]: Number(final[2]), [final[3]]: Number(final[4]) };
  console.log(`online result: page ${names.map((n, i) => `${n} ${scores[i]}`).join(', ')}; ` +
    `bot ${final[0]}`);
  assert.equal(scores.length, 2);
  assert.ok(scores.some((s) => s > 0), 'balls fell and scored');
  // The page names the players by colour or as "You"; the bot by colour.
  // Its scores are the same pair, the page's own (Blue) among them.
  assert.deepEqual([...scores].sort((a, b) => a - b),
    Object.values(botScores).sort((a, b) => a - b));
  assert.ok(Object.keys(botScores).some((c) => /blue/i.test(c)) &&
    Object.keys(botScores).some((c) => /yellow/i.test(c)), final[0]);

  // Back to the lobby, then the server stops: the page tells the player.
  // The result popup ignores input for a moment after it opens.
  await sleep(800);
  await tapNamed(result, 'to_lobby');
  await browser.waitFor('the lobby again', (p) => findElement(p, 'host') && p);
  server.kill('SIGTERM');
  await server.exited;
  // The server said why it closed: the lobby says it stopped.
  probe = await browser.waitFor('the server\'s stop shown',
    (p) => findText(p, /^The server is shutting down$/) && p, 20000);
  await browser.screenshot('online-server-gone');
  assert.ok(!browser.console.some((line) => /exception|abort/i.test(line)), browser.console.join('\n'));
  // It heard that the server closed, and, though it holds a resume token,
  // does not try to come back to a server that is gone for good.
  assert.ok(browser.console.some((line) => /The server closed the connection/.test(line)),
    browser.console.join('\n'));
  assert.ok(!browser.console.some((line) => /reconnecting to resume/i.test(line)),
    browser.console.join('\n'));
});
