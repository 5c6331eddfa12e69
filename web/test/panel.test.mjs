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
  page.$$eval("#records li", (items) => items.map((li) => `${li.dataset.code} ${li.dataset.value}`));

async function waitRecords(page, count, filter) {
  await page.waitForFunction(
    (n, f) => [...document.querySelectorAll("#records li")].filter((li) => !f || li.dataset.code === f).length >= n,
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

const server = spawn(path.join(top, "build/web/panel-web"),
  ["--agent", socket, "--port", String(port), "--root", path.join(top, "web/page")],
  { cwd: top, stdio: ["ignore", "pipe", "pipe"] });
const serverOut = new Lines(server.stdout, path.join(out, "server.log"));
server.stderr.pipe(fs.createWriteStream(path.join(out, "server.stderr.log")));
const serverExit = once(server, "exit");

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
    await page.waitForSelector('#key-source[data-keys="node"], #key-source[data-keys="service"]',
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

  await check("encoder 3: two detents each way give F 3, F 3, F 4, F 4", async () => {
    await page.focus('.knob[data-encoder="3"]');
    for (const key of ["ArrowRight", "ArrowRight", "ArrowLeft", "ArrowLeft"]) await page.keyboard.press(key);
    const got = await waitRecords(page, 4, "F");
    assert(got.join() === "F 3,F 3,F 4,F 4", `records: ${got.join(", ")}`);
    const others = (await records(page)).filter((r) => !/^[KAF] /.test(r));
    assert(others.length === 0, `records of other sources: ${others.join(", ")}`);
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

  await check("no script errors on the page", async () => {
    assert(pageErrors.length === 0, pageErrors.join("; "));
  });

  await check("when the board powers off the page says so, and the run is judged clean", async () => {
    board.stdin.write("exit\n");
    await page.waitForSelector('#board-state[data-state="stopped"], #board-state[data-state="lost"]',
      { timeout: EVENT_MS });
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
