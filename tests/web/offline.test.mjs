// The browser build played offline in headless Chromium, as a phone player
// would: the page loads and fills the screen sharply, a tap starts a game
// against the computer, a click picks a colour, keys drop every ball, and the
// result popup shows the final scores. Run: node --test tests/web/
// (BALLFALL_WEB_DIR: the built page, default build-web/web).
import assert from 'node:assert/strict';
import { statSync, readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { after, before, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  findElement, findText, launchBrowser, playUntilResult, serveFolder, shareUnlike, shownTexts, sleep,
} from './browser.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const webDir = process.env.BALLFALL_WEB_DIR || join(root, 'build-web', 'web');
const background = [34, 40, 56];  // the game's own background colour

let site;
let browser;
before(async () => {
  statSync(join(webDir, 'ballfall.wasm'));
  site = await serveFolder(webDir);
});
after(async () => {
  if (browser) await browser.close();
  if (site) site.close();
});

test('the download fits the budget: code and art (font included) within 1.5 MB gzip', () => {
  let total = 0;
  for (const file of ['index.html', 'ballfall.js', 'ballfall.wasm', 'ballfall.data', 'manifest.webmanifest', 'icon.svg']) {
    total += gzipSync(readFileSync(join(webDir, file)), { level: 9 }).length;
  }
  console.log(`budget: download ${(total / 1e6).toFixed(3)} MB gzip`);
  assert.ok(total <= 1.5e6, `download is ${total} bytes gzip`);
});

test('the page is an installable, unscrollable full-screen app', () => {
  const manifest = JSON.parse(readFileSync(join(webDir, 'manifest.webmanifest'), 'utf8'));
  assert.equal(manifest.display, 'fullscreen');
  assert.ok(manifest.icons.length > 0 && manifest.start_url);
  const page = readFileSync(join(webDir, 'index.html'), 'utf8');
  assert.match(page, /rel="manifest"/);
  assert.match(page, /user-scalable=no/);
});

test('an offline game is played to its result with touch, clicks and keys', async () => {
  browser = await launchBrowser({ width: 450, height: 800, scale: 2 });
  await browser.open(site.url);
  let probe = await browser.waitFor('the home page', (p) => findElement(p, 'play_vs_computer') && p);

  // The canvas fills the viewport and draws at the device's pixel ratio.
  const layout = JSON.parse(await browser.evaluate(
    'JSON.stringify({ w: innerWidth, h: innerHeight, cw: canvas.width, ch: canvas.height, ' +
    'css: canvas.getBoundingClientRect().width, scroll: document.scrollingElement.scrollHeight })'));
  assert.deepEqual([layout.cw, layout.ch], [900, 1600], 'canvas at twice the CSS size');
  assert.equal(layout.css, 450);
  assert.ok(layout.scroll <= 800, 'nothing to scroll');
  const stats = await browser.frameStats();
  console.log(`budget: first frame at ${stats.firstFrameMs.toFixed(0)} ms after the page began loading`);

  // The home page is drawn: its buttons are light panels on the dark background.
  let image = await browser.screenshot('offline-home');
  const play = findElement(probe, 'play_vs_computer');
  // The screenshot is in device pixels, as are the game's rectangles.
  assert.deepEqual([image.width, image.height], [probe.width, probe.height]);
  assert.ok(shareUnlike(image, play, background) > 0.8, 'the Play vs computer button is drawn');

  await browser.tap(await browser.centre(probe, play));
  probe = await browser.waitFor('the colour choice', (p) => findElement(p, 'color_Blue') && p);
  await browser.click(await browser.centre(probe, findElement(probe, 'color_Blue')));
  probe = await browser.waitFor('the board', (p) => findElement(p, 'drop') && p);

  // The board shows balls in the waiting row: coloured pixels where only the
  // background was before.
  image = await browser.screenshot('offline-board');
  const board = findElement(probe, 'cells') || findElement(probe, 'board');
  assert.ok(board, `a board among ${probe.elements.map((e) => e.name).slice(0, 40).join(' ')}`);
  assert.ok(shareUnlike(image, board, background) > 0.2, 'the board is drawn');

  // Drop balls until the result shows; the computer plays between.
  const result = await playUntilResult(
    browser, (p) => findElement(p, 'result_popup') && findElement(p, 'winner') && p);
  assert.ok(result, `the game ended; shown: ${shownTexts(await browser.probe()).join(' | ')}`);
  const winner = findElement(result, 'winner').text;
  const scores = result.elements.filter((e) => e.name === 'final_score').map((e) => Number(e.text));
  console.log(`offline result: ${winner}; final scores ${scores.join(' ')}`);
  assert.equal(scores.length, 2);
  assert.ok(scores.every((s) => Number.isInteger(s) && s >= 0));
  assert.ok(scores.some((s) => s > 0), 'balls fell and scored');
  assert.ok(winner.length > 0);

  // The popup is drawn over the board.
  image = await browser.screenshot('offline-result');
  const panel = findElement(result, 'panel') || findElement(result, 'winner');
  assert.ok(shareUnlike(image, panel, background) > 0.5, 'the result popup is drawn');

  // Enter plays again: a fresh board.
  const again = findElement(result, 'play_again');
  assert.ok(again && findText(result, /Play again/));
  // The popup ignores input for a moment after it opens.
  await sleep(800);
  await browser.click(await browser.centre(result, again));
  await browser.waitFor('a new game', (p) => findElement(p, 'drop') && !findElement(p, 'winner'));

  // Turned to landscape, the canvas follows the viewport, still sharp.
  await browser.session.send('Emulation.setDeviceMetricsOverride',
    { width: 800, height: 450, deviceScaleFactor: 2, mobile: true });
  const turned = await browser.waitFor('the canvas turned', (p) => p.width === 1600 && p.height === 900 && p);
  image = await browser.screenshot('offline-landscape');
  assert.deepEqual([image.width, image.height], [1600, 900]);
  // The game lies sideways, as on the desktop: the board on the left, the
  // controls beside it, every part inside the canvas.
  const drop = findElement(turned, 'drop');
  const sideways = findElement(turned, 'board');
  assert.ok(sideways && sideways.x + sideways.w < drop.x, 'the controls beside the board');
  assert.ok(sideways.y >= 0 && sideways.y + sideways.h <= 900, 'the board fits the height');
  assert.ok(drop.x + drop.w <= 1600 && drop.y + drop.h <= 900, 'the controls inside the canvas');
  assert.ok(shareUnlike(image, drop, background) > 0.5, 'the controls are drawn in landscape');

  const frames = await browser.frameStats();
  console.log(`budget: ${frames.frames} frames, mean ${frames.meanMs.toFixed(2)} ms, ` +
    `p95 ${frames.p95Ms.toFixed(2)} ms, p99 ${frames.p99Ms.toFixed(2)} ms, max ${frames.maxMs.toFixed(2)} ms`);
  assert.ok(!browser.console.some((line) => /exception|abort/i.test(line)), browser.console.join('\n'));
});
