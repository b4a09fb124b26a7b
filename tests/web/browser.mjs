// Drives the browser build in headless Chromium over the DevTools protocol:
// a static file server for the page, the browser, one page with touch, mouse
// and key input, screenshots decoded to pixels, and the game's read-only
// probe (ballfall_probe in src/app/main_web.cpp). Only 127.0.0.1 is used.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { inflateSync } from 'node:zlib';

const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.data': 'application/octet-stream', '.svg': 'image/svg+xml',
  '.webmanifest': 'application/manifest+json',
};

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Serves a folder on 127.0.0.1 at a free port.
export async function serveFolder(folder) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://x').pathname.replace(/\.\.+/g, '');
    const file = join(folder, path === '/' ? 'index.html' : path);
    if (!existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(file)] || 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// The DevTools protocol over the browser's pipe (--remote-debugging-pipe:
// JSON messages ended by NUL on descriptors 3 and 4), so no WebSocket client
// is needed. One session: the page target, attached in flat mode.
class Session {
  constructor(child) {
    this.child = child;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.sessionId = undefined;
    let buffered = '';
    child.stdio[4].on('data', (chunk) => {
      buffered += chunk.toString('utf8');
      let end;
      while ((end = buffered.indexOf('\0')) >= 0) {
        const message = JSON.parse(buffered.slice(0, end));
        buffered = buffered.slice(end + 1);
        this.dispatch(message);
      }
    });
  }

  dispatch(message) {
    if (message.id && this.pending.has(message.id)) {
      const { resolve, reject } = this.pending.get(message.id);
      this.pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error)));
      else resolve(message.result);
    } else if (message.method) {
      for (const listener of this.listeners) listener(message);
    }
  }

  // A command to the page (or, with browser set, to the browser itself).
  send(method, params = {}, browser = false) {
    const id = this.nextId++;
    const message = { id, method, params };
    if (!browser && this.sessionId) message.sessionId = this.sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }

  on(listener) { this.listeners.push(listener); }
}

// Headless Chromium with one page of the given CSS size and pixel ratio.
export async function launchBrowser({ width = 450, height = 800, scale = 2, mobile = true } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'ballfall-chromium-'));
  const args = ['--headless=new', '--no-sandbox', '--no-first-run', '--no-default-browser-check',
    '--disable-extensions', '--disable-background-networking', '--use-angle=swiftshader',
    '--enable-unsafe-swiftshader', '--remote-debugging-pipe', `--user-data-dir=${profile}`,
    'about:blank'];
  const child = spawn('chromium', args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  child.stderr.on('data', () => {});  // drained; Chromium is chatty
  const session = new Session(child);
  let page;
  for (let tries = 0; !page && tries < 100; ++tries) {
    const { targetInfos } = await session.send('Target.getTargets', {}, true);
    page = targetInfos.find((t) => t.type === 'page');
    if (!page) await sleep(100);
  }
  if (!page) throw new Error('chromium opened no page');
  const { sessionId } = await session.send('Target.attachToTarget',
    { targetId: page.targetId, flatten: true }, true);
  session.sessionId = sessionId;
  const console = [];
  session.on((message) => {
    if (message.method === 'Runtime.consoleAPICalled') {
      console.push(message.params.args.map((a) => a.value ?? a.description ?? '').join(' '));
    } else if (message.method === 'Runtime.exceptionThrown') {
      console.push(`exception: ${message.params.exceptionDetails.text} ` +
        `${message.params.exceptionDetails.exception?.description ?? ''}`);
    }
  });
  await session.send('Runtime.enable');
  await session.send('Page.enable');
  await session.send('Emulation.setDeviceMetricsOverride',
    { width, height, deviceScaleFactor: scale, mobile });
  await session.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  return new Browser(child, profile, session, console, { width, height, scale });
}

export class Browser {
  constructor(child, profile, session, console, metrics) {
    this.child = child;
    this.profile = profile;
    this.session = session;
    this.console = console;
    this.metrics = metrics;
  }

  async close() {
    this.child.kill('SIGKILL');
    await new Promise((resolve) => (this.child.exitCode !== null ? resolve() : this.child.on('exit', resolve)));
    // Chromium's helper processes may still be writing into the profile as they go.
    rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }

  async open(url) {
    const loaded = new Promise((resolve) => this.session.on((m) => {
      if (m.method === 'Page.loadEventFired') resolve();
    }));
    await this.session.send('Page.navigate', { url });
    await loaded;
  }

  async evaluate(expression) {
    const result = await this.session.send('Runtime.evaluate',
      { expression, returnByValue: true, awaitPromise: true });
    if (result.exceptionDetails) {
      const details = result.exceptionDetails;
      throw new Error(`${expression}: ${details.text} ${details.exception?.description ?? ''}`);
    }
    return result.result.value;
  }

  // The game's view of the page: output size and shown named elements (in
  // output pixels), or null before the game runs.
  async probe() {
    const text = await this.evaluate(
      "typeof Module !== 'undefined' && Module.calledRun ? " +
      'Module.UTF8ToString(Module._ballfall_probe()) : "{}"');
    const value = JSON.parse(text);
    return value.elements ? value : null;
  }

  async frameStats() {
    return JSON.parse(await this.evaluate('Module.UTF8ToString(Module._ballfall_frame_stats())'));
  }

  // Waits until `test(probe)` gives a truthy value, and returns it.
  async waitFor(what, test, timeoutMs = 20000) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const probe = await this.probe();
      const value = probe && (await test(probe));
      if (value) return value;
      if (Date.now() > until) {
        throw new Error(`timed out waiting for ${what}; shown: ` +
          (probe ? shownTexts(probe).join(' | ') : 'nothing') + `\nconsole:\n${this.console.join('\n')}`);
      }
      await sleep(50);
    }
  }

  // The centre of an element in CSS pixels of the page.
  async centre(probe, element) {
    const ratio = (await this.evaluate('document.getElementById("canvas").getBoundingClientRect().width')) / probe.width;
    return { x: (element.x + element.w / 2) * ratio, y: (element.y + element.h / 2) * ratio };
  }

  async tap(point) {
    const touch = [{ x: point.x, y: point.y, id: 1, radiusX: 4, radiusY: 4, force: 1 }];
    await this.session.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: touch });
    await sleep(30);
    await this.session.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  async click(point) {
    const base = { x: point.x, y: point.y, button: 'left', clickCount: 1 };
    await this.session.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: point.x, y: point.y });
    await this.session.send('Input.dispatchMouseEvent', { type: 'mousePressed', ...base });
    await sleep(30);
    await this.session.send('Input.dispatchMouseEvent', { type: 'mouseReleased', ...base });
  }

  // One key press: key is the DOM key name ("Enter", " ", "ArrowLeft"...).
  async press(key, code, keyCode) {
    const event = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode };
    await this.session.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...event });
    if (key.length === 1) await this.session.send('Input.dispatchKeyEvent', { type: 'char', text: key, ...event });
    await this.session.send('Input.dispatchKeyEvent', { type: 'keyUp', ...event });
  }

  async type(text) {
    for (const ch of text) {
      await this.press(ch, `Key${ch.toUpperCase()}`, ch.toUpperCase().charCodeAt(0));
    }
  }

  // The page as pixels; also saved as NAME.png in BALLFALL_WEB_SHOTS when set.
  async screenshot(name) {
    const shot = await this.session.send('Page.captureScreenshot', { format: 'png' });
    const bytes = Buffer.from(shot.data, 'base64');
    if (name && process.env.BALLFALL_WEB_SHOTS) {
      mkdirSync(process.env.BALLFALL_WEB_SHOTS, { recursive: true });
      writeFileSync(join(process.env.BALLFALL_WEB_SHOTS, `${name}.png`), bytes);
    }
    return decodePng(bytes);
  }
}

// Finds a shown element by name, optionally with its text.
export function findElement(probe, name, text) {
  return probe.elements.find((e) => e.name === name && (text === undefined || e.text === text));
}

export function findText(probe, pattern) {
  return probe.elements.find((e) => typeof e.text === 'string' && pattern.test(e.text));
}

export function shownTexts(probe) {
  return probe.elements.filter((e) => e.text).map((e) => e.text);
}

// Plays the page's turns until isResult(probe) returns the result's probe,
// or the time runs out (then null): Space drops, and since a used ball
// cannot drop again the arrows sweep the selector between tries, to the
// right edge and back.
export async function playUntilResult(browser, isResult, ms = 150000) {
  const until = Date.now() + ms;
  for (let step = 0; Date.now() < until; ++step) {
    await browser.press(' ', 'Space', 32);
    await sleep(150);
    if (Math.floor(step / 10) % 2 === 0) await browser.press('ArrowRight', 'ArrowRight', 39);
    else await browser.press('ArrowLeft', 'ArrowLeft', 37);
    await sleep(100);
    const result = isResult(await browser.probe());
    if (result) return result;
  }
  return null;
}

// A decoded PNG: width, height and RGBA bytes. Handles what Chromium writes
// (8-bit RGB or RGBA, not interlaced).
export function decodePng(buffer) {
  let at = 8;
  let width = 0, height = 0, channels = 4;
  const idat = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const type = buffer.toString('latin1', at + 4, at + 8);
    const data = buffer.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[12] !== 0) throw new Error('unsupported PNG');
      channels = { 2: 3, 6: 4 }[data[9]];
      if (!channels) throw new Error('unsupported PNG colour type');
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const rgba = Buffer.alloc(width * height * 4);
  let previous = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = previous[i];
      const c = i >= channels ? previous[i - channels] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = b;
      else if (filter === 3) add = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 255;
    }
    for (let x = 0; x < width; ++x) {
      rgba[(y * width + x) * 4] = line[x * channels];
      rgba[(y * width + x) * 4 + 1] = line[x * channels + 1];
      rgba[(y * width + x) * 4 + 2] = line[x * channels + 2];
      rgba[(y * width + x) * 4 + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    previous = line;
  }
  return { width, height, rgba, pixel: (x, y) => Array.from(rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 3)) };
}

// The share of pixels in a rectangle (CSS pixels scaled to the image) that
// differ from `colour` by more than `tolerance` in some channel.
export function shareUnlike(image, rect, colour, tolerance = 24) {
  let unlike = 0, total = 0;
  for (let y = Math.max(0, Math.floor(rect.y)); y < Math.min(image.height, rect.y + rect.h); ++y) {
    for (let x = Math.max(0, Math.floor(rect.x)); x < Math.min(image.width, rect.x + rect.w); ++x) {
      const p = image.pixel(x, y);
      ++total;
      if (p.some((v, i) => Math.abs(v - colour[i]) > tolerance)) ++unlike;
    }
  }
  return total ? unlike / total : 0;
}
