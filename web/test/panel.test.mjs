// The panel page in a real browser (Debian's chromium, headless, driven over
// its DevTools protocol by puppeteer-core), against a real board: one boot
// of the virtual board with the demo, the agent and a shell, the host
// server, and every case in that one session.
//
//   node web/test/panel.test.mjs --kernel 6.1 --out build/web-test-6.1
//
// Prints one line per case and, last, "N passed, N failed". Every wait is on
// an event (a line, an element) with a bound; none sleeps a fixed time.
import { spawn } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import http from "node:http";
import net from "node:net";
import path from "node:path";
import puppeteer from "puppeteer-core";

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, a, i, all) => (a.startsWith("--") ? [...pairs, [a.slice(2), all[i + 1]]] : pairs), []),
);
const kernel = args.kernel ?? "6.1";
const top = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const out = path.resolve(top, args.out ?? `build/web-test-${kernel}`);
const socket = path.join(out, "agent.sock");
const EVENT_MS = 20000; // an answer from the board, under emulation
const BOOT_MS = 180000; // boot, the demo, the agent

let passed = 0;
let failed = 0;
function result(ok, name, detail = "") {
  if (ok) passed++;
  else failed++;
  console.log(`${ok ? "ok" : "not ok"} ${passed + failed} - ${name}${detail ? ` # ${detail}` : ""}`);
}
async function check(name, fn) {
  try {
    await fn();
    result(true, name);
  } catch (err) {
    result(false, name, String(err.message ?? err).split("\n")[0]);
  }
}
function assert(cond, message) {
  if (!cond) throw new Error(message);
}

// Lines of a child's output, with a way to wait for one.
class Lines {
  constructor(stream, logFile) {
    this.text = "";
    this.waiters = [];
    stream.setEncoding("utf8");
    stream.on("data", (chunk) => {
      fs.appendFileSync(logFile, chunk);
      this.text += chunk;
      this.waiters = this.waiters.filter((w) => !w.test());
    });
  }
  wait(pattern, ms, from = 0) {
    return new Promise((resolve, reject) => {
      const w = {
        test: () => {
          const m = this.text.slice(from).match(pattern);
          if (!m) return false;
          clearTimeout(w.timer);
          resolve(m);
          return true;
        },
      };
      if (w.test()) return;
      w.timer = setTimeout(() => {
        this.waiters = this.waiters.filter((x) => x !== w);
        reject(new Error(`no ${pattern} within ${ms / 1000} s`));
      }, ms);
      this.waiters.push(w);
    });
  }
}

async function freePort() {
  const server = net.createServer().listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  return port;
}

// An open event stream of a client without a browser's headers; resolves
// with the request once the answer's status is in.
function openStream(port) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: "127.0.0.1", port, path: "/events" }, (res) => {
      res.resume();
      resolve({ status: res.statusCode, close: () => req.destroy() });
    });
    req.on("error", reject);
  });
}

// N open event streams, taken once the server has room for all N: a stream
// an earlier check closed leaves the server's count only when the server
// has seen the close, a moment later. Resolves with the last try's streams
// (the caller checks their statuses) when EVENT_MS has gone by without room.
async function openStreamsWhenFree(port, n) {
  const deadline = Date.now() + EVENT_MS;
  for (;;) {
    const streams = [];
    for (let i = 0; i < n; i++) streams.push(await openStream(port));
    if (streams.every((s) => s.status === 200) || Date.now() > deadline) return streams;
    streams.forEach((s) => s.close());
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Resolves once the server has passed on key record N (a stream of its own
// sees it).
function serverRecord(port, n) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => { req.destroy(); reject(new Error(`the server never passed on record ${n}`)); }, EVENT_MS);
    let text = "";
    const req = http.get({ host: "127.0.0.1", port, path: "/events" }, (res) => {
      res.setEncoding("utf8");
      res.on("data", (chunk) => {
        text += chunk;
        if (text.includes(`"n":${n},`)) {
          clearTimeout(timer);
          req.destroy();
          resolve();
        }
      });
    });
    req.on("error", () => {});
  });
}

function turn(port, encoder, steps) {
  return request(port, { method: "POST", urlPath: "/api/turn",
    headers: { "Content-Type": "application/json" }, body: JSON.stringify({ encoder, steps }) });
}

// Another site's page on another port of this machine, which tries to take
// up the panel's event streams: frames, an image, a script, no-cors fetches.
async function foreignSite(panelPort) {
  const target = `http://127.0.0.1:${panelPort}/events`;
  const html = `<!doctype html><title>elsewhere</title>
${Array.from({ length: 5 }, () => `<iframe src="${target}"></iframe>`).join("")}
<img src="${target}"><script src="${target}"></script>
<script>for (let i = 0; i < 5; i++) fetch("${target}", { mode: "no-cors" }).catch(() => {});</script>`;
  const site = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end(html);
  }).listen(0, "127.0.0.1");
  await once(site, "listening");
  return site;
}

function request(port, { method = "GET", urlPath = "/", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path: urlPath, headers }, (res) => {
      res.resume();
      res.on("end", () => resolve(res.statusCode));
    });
    req.on("error", reject);
    req.end(body);
  });
}

// The page's key records, in order.
const records = (page) =>
  page.$$eval("#records li[data-n]", (items) => items.map((li) => `${li.dataset.code} ${li.dataset.value}`));

async function waitRecords(page, count, filter) {
  await page.waitForFunction(
    (n, f) => [...document.querySelectorAll("#records li[data-n]")].filter((li) => !f || li.dataset.code === f).length >= n,
    { timeout: EVENT_MS },
    count,
    filter ?? null,
  );
  const all = await records(page);
  return filter ? all.filter((r) => r.startsWith(`${filter} `)) : all;
}

fs.mkdirSync(out, { recursive: true });
for (const f of ["board.log", "server.log"]) fs.rmSync(path.join(out, f), { force: true });
const port = await freePort();

const board = spawn(
  path.join(top, "vm/run-board.sh"),
  ["--kernel", kernel, "--name", `web-${kernel}`, "--modules", `build/modules-${kernel}`,
    "--programs", "build/vm-programs", "--out", out,
    "--preload", "padsim.ko,drv_ms_cus_tormel_keypad.ko,drv_ms_cus_tch74hc595.ko",
    "--run", "/bin/panel_demo", "--demo", "--append", "panel.service=1",
    "--interactive", "--agent", socket, "--timeout", "300"],
  { cwd: top, stdio: ["pipe", "pipe", "pipe"], detached: true },
);
const console_ = new Lines(board.stdout, path.join(out, "board.log"));
board.stderr.pipe(fs.createWriteStream(path.join(out, "board.stderr.log")));
const boardExit = once(board, "exit");

// The page's server; started again in the session, on the same port.
let server, serverOut, serverErr, serverExit;
function startServer() {
  server = spawn(path.join(top, "build/web/panel-web"),
    ["--agent", socket, "--port", String(port), "--root", path.join(top, "web/page")],
    { cwd: top, stdio: ["ignore", "pipe", "pipe"] });
  serverOut = new Lines(server.stdout, path.join(out, "server.log"));
  serverErr = new Lines(server.stderr, path.join(out, "server.stderr.log"));
  serverExit = once(server, "exit");
}
startServer();

// A shell command on the board's console; resolves with its exit status.
let commandCount = 0;
async function shell(cmd) {
  const tag = `web-test-${++commandCount}`;
  const from = console_.text.length;
  board.stdin.write(`${cmd}; echo ${tag}=$?\n`);
  const m = await console_.wait(new RegExp(`^${tag}=(\\d+)`, "m"), EVENT_MS, from);
  return Number(m[1]);
}

let browser;
try {
  await serverOut.wait(/panel page: http:\/\/127\.0\.0\.1:(\d+)\//, BOOT_MS);
  await console_.wait(/panel-init: shell started/, EVENT_MS);
  browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-dev-shm-usage"],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 1120 });
  const pageErrors = [];
  page.on("pageerror", (err) => pageErrors.push(err.message));
  await page.goto(`http://127.0.0.1:${port}/`);

  await check("the page shows the board running and where key records come from", async () => {
    await page.waitForSelector('#board-state[data-state="running"]', { timeout: EVENT_MS });
    await page.waitForSelector('#key-source[data-keys="service"]',
      { timeout: EVENT_MS });
  });

  await check("holding K with the mouse gives K 1 on the board, letting go K 0", async () => {
    const k = await page.$('button[data-key="K"]');
    const box = await k.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    let got = await waitRecords(page, 1, "K");
    assert(got.join() === "K 1", `records while held: ${got.join(", ")}`);
    await page.mouse.up();
    got = await waitRecords(page, 2, "K");
    assert(got.join() === "K 1,K 0", `records after release: ${got.join(", ")}`);
  });

  await check("the keyboard presses A (Space down, Space up)", async () => {
    await page.focus('button[data-key="A"]');
    await page.keyboard.down("Space");
    await waitRecords(page, 1, "A");
    await page.keyboard.up("Space");
    const got = await waitRecords(page, 2, "A");
    assert(got.join() === "A 1,A 0", `records: ${got.join(", ")}`);
  });

  const knobValue = (i) => page.$eval(`.knob[data-encoder="${i}"]`,
    (k) => `${k.getAttribute("role")} ${k.getAttribute("aria-valuenow")} ${k.getAttribute("aria-valuetext")}`);

  await check("encoder 3: two detents each way give F 3, F 3, F 4, F 4", async () => {
    await page.focus('.knob[data-encoder="3"]');
    for (const key of ["ArrowRight", "ArrowRight"]) await page.keyboard.press(key);
    const turned = await knobValue(3);
    assert(turned === "slider 2 2 detents clockwise", `the knob after two detents: ${turned}`);
    for (const key of ["ArrowLeft", "ArrowLeft"]) await page.keyboard.press(key);
    const got = await waitRecords(page, 4, "F");
    assert(got.join() === "F 3,F 3,F 4,F 4", `records: ${got.join(", ")}`);
    const others = (await records(page)).filter((r) => !/^[KAF] /.test(r));
    assert(others.length === 0, `records of other sources: ${others.join(", ")}`);
  });

  await check("a quarter turn dragged clockwise round encoder 5 gives H 3 three times", async () => {
    const box = await (await page.$('.knob[data-encoder="5"]')).boundingBox();
    const [cx, cy, r] = [box.x + box.width / 2, box.y + box.height / 2, box.width * 0.4];
    await page.mouse.move(cx, cy - r);
    await page.mouse.down();
    for (let i = 1; i <= 12; i++) {
      const a = -Math.PI / 2 + (Math.PI / 2) * (i / 12) + 0.01;
      await page.mouse.move(cx + r * Math.cos(a), cy + r * Math.sin(a));
    }
    await page.mouse.up();
    const got = await waitRecords(page, 3, "H");
    assert(got.join() === "H 3,H 3,H 3", `records: ${got.join(", ")}`);
    const value = await knobValue(5);
    assert(value === "slider 3 3 detents clockwise", `the knob: ${value}`);
  });

  await check("the wheel over encoder 6, up then down, gives I 3 then I 4", async () => {
    const box = await (await page.$('.knob[data-encoder="6"]')).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel({ deltaY: -100 });
    await waitRecords(page, 1, "I");
    await page.mouse.wheel({ deltaY: 100 });
    const got = await waitRecords(page, 2, "I");
    assert(got.join() === "I 3,I 4", `records: ${got.join(", ")}`);
    const value = await knobValue(6);
    assert(value === "slider 0 0 detents", `the knob: ${value}`);
  });

  await check("an image set on the shell through the service lights the lamps", async () => {
    const image = 0x0000c3a500000100n; // the LCD's power and a pattern in the top bytes
    const status = await shell(`panelctl out set 0x${image.toString(16)}`);
    assert(status === 0, `shell commands exited ${status}`);
    await page.waitForFunction(() => /0xc3a500000100/.test(document.querySelector("#image-value").textContent),
      { timeout: EVENT_MS });
    const lit = await page.$$eval(".lamp", (lamps) => lamps.filter((l) => l.classList.contains("on")).map((l) => Number(l.dataset.bit)));
    const want = [...Array(48).keys()].filter((b) => (image >> BigInt(b)) & 1n);
    assert(lit.join() === want.join(), `lamps lit ${lit.join(",")}, want ${want.join(",")}`);
    assert(await page.$eval("#lcd", (e) => e.dataset.on) === "true", "the LCD is not drawn powered");
    const caption = await page.$eval("#wave-caption", (e) => e.textContent);
    assert(/48 bits/.test(caption) && /interrupts masked/.test(caption), `waveform caption: ${caption}`);
    await page.screenshot({ path: path.join(out, "panel.png") });
  });

  await check("requests for another Host, from another origin or not JSON are refused", async () => {
    const cases = [
      [{ urlPath: "/events", headers: { "Sec-Fetch-Site": "same-site", "Sec-Fetch-Mode": "no-cors" } }, 403],
      [{ method: "POST", urlPath: "/api/button", headers: { "Sec-Fetch-Site": "cross-site", "Content-Type": "application/json" }, body: '{"key":"K","down":true}' }, 403],
      [{ method: "POST", urlPath: "/api/turn", headers: { "Content-Type": "application/json" }, body: '{"encoder":2,"steps":9223372036854775808}' }, 400],
      [{ headers: { Host: "evil.example" } }, 403],
      [{ headers: { Host: `evil.example:${port}` } }, 403],
      [{ urlPath: "/events", headers: { Host: `127.0.0.1.evil.example:${port}` } }, 403],
      [{ urlPath: "/events", headers: { Origin: "http://evil.example" } }, 403],
      [{ method: "POST", urlPath: "/api/button", headers: { Origin: "http://evil.example", "Content-Type": "application/json" }, body: '{"key":"K","down":true}' }, 403],
      [{ method: "POST", urlPath: "/api/button", headers: { Origin: "null", "Content-Type": "application/json" }, body: '{"key":"K","down":true}' }, 403],
      [{ method: "POST", urlPath: "/api/button", headers: { "Content-Type": "text/plain" }, body: '{"key":"K","down":true}' }, 415],
      [{ method: "POST", urlPath: "/api/turn", headers: { "Content-Type": "application/json" }, body: '{"encoder":9,"steps":1}' }, 400],
      [{ method: "POST", urlPath: "/api/turn", headers: { "Content-Type": "application/json" }, body: "x".repeat(4096) }, 413],
      [{ headers: { Host: `localhost:${port}` } }, 200],
    ];
    const bad = [];
    for (const [req, want] of cases) {
      const got = await request(port, req);
      if (got !== want) bad.push(`${req.method ?? "GET"} ${req.urlPath ?? "/"} ${JSON.stringify(req.headers)}: ${got}, want ${want}`);
    }
    assert(bad.length === 0, bad.join("; "));
  });

  await check("at 375 px the page needs no sideways scrolling and shows all eight encoders", async () => {
    const phone = await browser.newPage();
    try {
      await phone.setViewport({ width: 375, height: 812, isMobile: true, hasTouch: true });
      await phone.goto(`http://127.0.0.1:${port}/`);
      await phone.waitForSelector('#board-state[data-state="running"]', { timeout: EVENT_MS });
      const layout = await phone.evaluate(() => ({
        width: document.documentElement.scrollWidth,
        outside: [...document.querySelectorAll(".knob, .push, .lamp, #records li")]
          .filter((e) => { const r = e.getBoundingClientRect(); return r.left < 0 || r.right > 375; })
          .map((e) => e.dataset.encoder ?? e.dataset.key ?? e.dataset.bit ?? e.dataset.n),
      }));
      assert(layout.width <= 375 && layout.outside.length === 0,
        `page ${layout.width} px wide, outside the screen: ${layout.outside.join(", ")}`);
      await phone.screenshot({ path: path.join(out, "panel-375.png"), fullPage: true });
    } finally {
      await phone.close();
    }
  });

  await check("another site's frames, image, script and no-cors fetches take no event stream", async () => {
    const site = await foreignSite(port);
    const foreign = await browser.newPage();
    const second = await browser.newPage();
    const streams = [];
    try {
      await foreign.goto(`http://127.0.0.1:${site.address().port}/`, { waitUntil: "load" });
      await second.goto(`http://127.0.0.1:${port}/`);
      await second.waitForSelector('#board-state[data-state="running"]', { timeout: EVENT_MS });
      // This page, the second, and two more: the four the server keeps.
      streams.push(...(await openStreamsWhenFree(port, 2)));
      assert(streams.every((s) => s.status === 200), `streams: ${streams.map((s) => s.status).join(", ")}`);
    } finally {
      streams.forEach((s) => s.close());
      await foreign.close();
      await second.close();
      site.close();
    }
  });

  await check("a page turned away (503) says why and comes in once a stream is free", async () => {
    let streams = [];
    const late = await browser.newPage();
    try {
      streams = await openStreamsWhenFree(port, 3);
      assert(streams.every((s) => s.status === 200), `streams: ${streams.map((s) => s.status).join(", ")}`);
      await late.goto(`http://127.0.0.1:${port}/`);
      await late.waitForSelector('#board-state[data-state="refused"]', { timeout: EVENT_MS });
      const said = await late.$eval("#board-state", (e) => e.textContent);
      assert(/too many pages open \(at most 4\)/.test(said), `the page says: ${said}`);
      streams.pop().close();
      await late.waitForSelector('#board-state[data-state="running"]', { timeout: EVENT_MS });
    } finally {
      streams.forEach((s) => s.close());
      await late.close();
    }
  });

  await check("after the stream drops, each record shows once and the missed ones are counted", async () => {
    // A page whose stream the test can cut, and keep from coming back for a
    // while, as a network that goes away would.
    const watcher = await browser.newPage();
    try {
      await watcher.evaluateOnNewDocument(() => {
        const real = window.fetch;
        window.testNet = { held: false, streams: [] };
        window.fetch = async (url, options = {}) => {
          if (!String(url).endsWith("/events")) return real(url, options);
          if (window.testNet.held) throw new TypeError("network held by the test");
          const cut = new AbortController();
          window.testNet.streams.push(cut);
          return real(url, { ...options, signal: cut.signal });
        };
      });
      await watcher.goto(`http://127.0.0.1:${port}/`);
      await watcher.waitForSelector('#board-state[data-state="running"]', { timeout: EVENT_MS });
      const before = await watcher.$$eval("#records li[data-n]", (items) => items.map((li) => Number(li.dataset.n)));
      await watcher.evaluate(() => { window.testNet.held = true; window.testNet.streams.forEach((s) => s.abort()); });
      await watcher.waitForSelector('#board-state[data-state="lost"]', { timeout: EVENT_MS });
      // 128 records while the page is away: the server keeps the last 32.
      for (let i = 0; i < 4; i++) {
        const status = await turn(port, 0, 32);
        assert(status === 200, `turn answered ${status}`);
      }
      const last = before.at(-1) + 128;
      await serverRecord(port, last);
      await watcher.evaluate(() => { window.testNet.held = false; });
      await watcher.waitForFunction((n) => document.querySelector(`#records li[data-n="${n}"]`),
        { timeout: EVENT_MS }, last);
      const shown = await watcher.$$eval("#records li", (items) => items.map((li) =>
        ({ n: li.dataset.n, missed: li.dataset.missed, number: li.querySelector(".n")?.textContent })));
      const numbers = shown.filter((s) => s.n).map((s) => Number(s.n));
      assert(new Set(numbers).size === numbers.length, `records shown twice: ${numbers.join(",")}`);
      assert(numbers.slice(before.length).join() === [...Array(32).keys()].map((i) => last - 31 + i).join(),
        `records after the drop: ${numbers.slice(before.length).join(",")}`);
      const missed = shown.filter((s) => s.missed).map((s) => s.missed);
      assert(missed.join() === "96", `missed records noted: ${missed.join(",") || "none"}`);
      const cut = shown.filter((s) => s.n && s.number !== s.n);
      assert(cut.length === 0, `numbers shown otherwise: ${JSON.stringify(cut.slice(0, 3))}`);
      // Numbers of three digits are drawn whole, inside the list.
      const clipped = await watcher.$$eval("#records .n", (spans) => spans.filter((s) =>
        s.scrollWidth > s.clientWidth || s.getBoundingClientRect().left < s.closest("ol").getBoundingClientRect().left).length);
      assert(clipped === 0, `${clipped} record numbers drawn clipped`);
    } finally {
      await watcher.close();
    }
  });

  await check("a second server on the page's port ends at once, saying so", async () => {
    const second = spawn(path.join(top, "build/web/panel-web"),
      ["--agent", path.join(out, "none.sock"), "--port", String(port), "--root", path.join(top, "web/page")],
      { cwd: top, stdio: ["ignore", "pipe", "pipe"] });
    let said = "";
    second.stderr.on("data", (d) => { said += d; });
    const [code] = await once(second, "exit");
    assert(code === 1 && said.includes(`port ${port} on 127.0.0.1 is in use by another program`),
      `exit ${code}: ${said.trim()}`);
  });

  await check("the page comes back after its server is restarted, records once", async () => {
    const from = (await records(page)).length;
    server.kill("SIGTERM");
    await serverExit;
    await page.waitForSelector('#board-state[data-state="lost"]', { timeout: EVENT_MS });
    startServer();
    await serverOut.wait(/panel page: http:\/\/127\.0\.0\.1:(\d+)\//, EVENT_MS);
    await page.waitForSelector('#board-state[data-state="running"]', { timeout: EVENT_MS });
    const status = await turn(port, 1, 1);
    assert(status === 200, `turn answered ${status}`);
    await page.waitForFunction((n) => document.querySelectorAll("#records li[data-n]").length > n,
      { timeout: EVENT_MS }, from);
    const after = (await records(page)).slice(from);
    assert(after.join() === "D 3", `records after the restart: ${after.join(", ")}`);
    const said = await page.$$eval("#log li", (items) => items.map((li) => li.textContent).join(" | "));
    assert(/server was restarted/.test(said), `messages: ${said}`);
  });

  await check("a page loads while 200 clients sit idle and 10 send a byte a second", async () => {
    const idle = [], slow = [];
    const connected = (s) => once(s, "connect");
    for (let i = 0; i < 200; i++) idle.push(net.connect(port, "127.0.0.1"));
    for (let i = 0; i < 10; i++) slow.push(net.connect(port, "127.0.0.1"));
    const all = [...idle, ...slow];
    all.forEach((s) => s.on("error", () => {}));
    await Promise.all(all.map(connected));
    const request = `GET / HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`;
    let sent = 0;
    const trickle = setInterval(() => { slow.forEach((s) => s.write(request[sent % request.length])); sent++; }, 1000);
    const late = await browser.newPage();
    try {
      await new Promise((resolve) => setTimeout(resolve, 2000)); // the trickle is under way
      const start = performance.now();
      await late.goto(`http://127.0.0.1:${port}/`);
      await late.waitForSelector('#board-state[data-state="running"]', { timeout: EVENT_MS });
      const ms = performance.now() - start;
      console.log(`# page load to "running" with 200 idle and 10 trickling clients: ${ms.toFixed(0)} ms`);
    } finally {
      clearInterval(trickle);
      all.forEach((s) => s.destroy());
      await late.close();
    }
  });

  await check("no script errors on the page", async () => {
    assert(pageErrors.length === 0, pageErrors.join("; "));
  });

  await check("when the board powers off the page says so, and the run is judged clean", async () => {
    board.stdin.write("exit\n");
    await page.waitForSelector('#board-state[data-state="stopped"], #board-state[data-state="lost"]',
      { timeout: EVENT_MS });
    const said = await page.$eval("#board-state", (e) => e.textContent);
    assert(/^The board (has stopped|is powering off)\.$/.test(said), `the page says: ${said}`);
    const [code] = await boardExit;
    const [serverCode] = await serverExit;
    assert(code === 0, `run-board.sh exited ${code} (verdict: ${out}/verdict.log)`);
    assert(serverCode === 0, `panel-web exited ${serverCode}`);
  });
} catch (err) {
  result(false, "the session", String(err.message ?? err));
} finally {
  if (browser) await browser.close();
  if (board.exitCode === null) process.kill(-board.pid, "SIGTERM");
  if (server.exitCode === null) server.kill();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
