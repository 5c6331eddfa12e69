// The virtual front panel: draws what the board reports over /events and
// sends presses and turns to /api/button and /api/turn. The stream is read
// with fetch, so that a refusal's reason can be shown, and opened again
// with a growing pause whenever it is refused or ends.
"use strict";

const ENCODERS = 8;
const OUTPUTS = 48;
const LCD_BIT = 8;
const MAX_RECORDS = 200;
const MAX_LOG = 50;
const DRAG_DEGREES_PER_DETENT = 30;
const RETRY_FIRST_MS = 500;
const RETRY_MAX_MS = 8000;
const PADS = { latch: 143, clock: 144, data: 130 };

const $ = (id) => document.getElementById(id);

// Commands go out one after the other, so a release never overtakes its
// press and the detents of a fast turn arrive in order.
let queue = Promise.resolve();
function command(what, body) {
  queue = queue.then(async () => {
    try {
      const res = await fetch(`/api/${what}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!res.ok) {
        const reply = await res.json().catch(() => ({}));
        log(`${what} refused: ${reply.error || res.status}`, true);
      }
    } catch (err) {
      log(`${what} not sent: ${err.message}`, true);
    }
  });
  return queue;
}

function log(text, isError = false) {
  const item = document.createElement("li");
  item.textContent = text;
  if (isError) item.className = "error";
  const list = $("log");
  list.append(item);
  while (list.children.length > MAX_LOG) list.firstElementChild.remove();
  list.scrollTop = list.scrollHeight;
}

// ---------------------------------------------------------------- buttons
function setUpButton(button) {
  const key = button.dataset.key;
  let down = false;
  const press = () => {
    if (down) return;
    down = true;
    button.setAttribute("aria-pressed", "true");
    command("button", { key, down: true });
  };
  const release = () => {
    if (!down) return;
    down = false;
    button.setAttribute("aria-pressed", "false");
    command("button", { key, down: false });
  };
  button.setAttribute("aria-pressed", "false");
  button.addEventListener("pointerdown", (e) => {
    button.setPointerCapture(e.pointerId);
    press();
  });
  button.addEventListener("pointerup", release);
  button.addEventListener("pointercancel", release);
  button.addEventListener("lostpointercapture", release);
  button.addEventListener("keydown", (e) => {
    if ((e.key === " " || e.key === "Enter") && !e.repeat) {
      e.preventDefault();
      press();
    }
  });
  button.addEventListener("keyup", (e) => {
    if (e.key === " " || e.key === "Enter") {
      e.preventDefault();
      release();
    }
  });
  button.addEventListener("blur", release);
}

// --------------------------------------------------------------- encoders
function setUpEncoder(index) {
  const code = String.fromCharCode(0x43 + index);
  const node = $("encoder-template").content.firstElementChild.cloneNode(true);
  const knob = node.querySelector(".knob");
  const mark = node.querySelector(".mark");
  const count = node.querySelector(".encoder-count");
  knob.dataset.encoder = String(index);
  knob.setAttribute("aria-label", `Encoder ${index} (records ${code})`);
  knob.setAttribute("aria-roledescription", "rotary encoder");
  node.querySelector(".encoder-name").textContent = `Encoder ${index} · ${code}`;
  let position = 0;

  // An encoder has no end stops: its value is the detents turned since the
  // page opened, clockwise counted up.
  const show = () => {
    count.textContent = String(position);
    knob.setAttribute("aria-valuenow", String(position));
    knob.setAttribute("aria-valuetext",
      `${position} ${Math.abs(position) === 1 ? "detent" : "detents"}` +
      (position === 0 ? "" : position > 0 ? " clockwise" : " anticlockwise"));
    mark.style.transform = `rotate(${position * DRAG_DEGREES_PER_DETENT}deg)`;
  };
  const turn = (steps) => {
    position += steps;
    show();
    command("turn", { encoder: index, steps });
  };
  show();

  knob.addEventListener("keydown", (e) => {
    const steps = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1 }[e.key];
    if (steps) {
      e.preventDefault();
      turn(steps);
    }
  });
  knob.addEventListener("wheel", (e) => {
    e.preventDefault();
    if (e.deltaY !== 0) turn(e.deltaY < 0 ? 1 : -1);
  }, { passive: false });

  // Dragging round the knob's centre: a detent each DRAG_DEGREES_PER_DETENT.
  let lastAngle = null;
  let carried = 0;
  const angleOf = (e) => {
    const r = knob.getBoundingClientRect();
    return Math.atan2(e.clientY - (r.top + r.height / 2), e.clientX - (r.left + r.width / 2))
      * 180 / Math.PI;
  };
  knob.addEventListener("pointerdown", (e) => {
    knob.setPointerCapture(e.pointerId);
    lastAngle = angleOf(e);
    carried = 0;
  });
  knob.addEventListener("pointermove", (e) => {
    if (lastAngle === null) return;
    const angle = angleOf(e);
    let delta = angle - lastAngle;
    if (delta > 180) delta -= 360;
    if (delta < -180) delta += 360;
    lastAngle = angle;
    carried += delta;
    const steps = Math.trunc(carried / DRAG_DEGREES_PER_DETENT);
    if (steps !== 0) {
      carried -= steps * DRAG_DEGREES_PER_DETENT;
      turn(steps);
    }
  });
  const end = () => { lastAngle = null; };
  knob.addEventListener("lostpointercapture", end);
  knob.addEventListener("pointerup", end);
  knob.addEventListener("pointercancel", end);
  $("encoders").append(node);
}

// ---------------------------------------------------------------- outputs
function setUpLamps() {
  const lamps = $("lamps");
  for (let bit = 0; bit < OUTPUTS; bit++) {
    const lamp = document.createElement("span");
    lamp.className = "lamp" + (bit === LCD_BIT ? " lcd-bit" : "");
    lamp.dataset.bit = String(bit);
    lamp.setAttribute("role", "listitem");
    lamp.textContent = bit === LCD_BIT ? "LCD" : String(bit);
    lamp.title = bit === LCD_BIT ? "output 8: LCD panel power" : `output ${bit}`;
    lamp.setAttribute("aria-label", `${lamp.title}: off`);
    lamps.append(lamp);
  }
}

function showOutputs(hex) {
  const value = BigInt(hex);
  for (const lamp of $("lamps").children) {
    const on = ((value >> BigInt(lamp.dataset.bit)) & 1n) === 1n;
    lamp.classList.toggle("on", on);
    lamp.setAttribute("aria-label", `${lamp.title}: ${on ? "on" : "off"}`);
  }
  const lcd = ((value >> BigInt(LCD_BIT)) & 1n) === 1n;
  $("lcd").dataset.on = String(lcd);
  $("lcd-state").textContent = lcd ? "powered" : "off";
  $("image-value").textContent = `Outputs as last latched: ${hex}`;
}

// One trace per pad, as steps over the frame's time.
function drawWave(frame) {
  const svg = $("wave");
  const ns = "http://www.w3.org/2000/svg";
  svg.replaceChildren();
  const width = 960, left = 60, lane = 45, swing = 26;
  const span = Math.max(frame.duration_ns, 1);
  const x = (t) => left + (width - left - 10) * (t / span);
  Object.entries(PADS).forEach(([name, pad], row) => {
    const events = frame.wave.filter((w) => w[1] === pad);
    const base = 15 + row * lane + swing;
    const y = (level) => base - (level ? swing : 0);
    // Before its first change a line holds the other level (the latch is
    // high until the frame starts).
    let level = events.length ? !events[0][2] : true;
    let points = `${x(0)},${y(level)}`;
    for (const [t, , high] of events) {
      points += ` ${x(t)},${y(level)} ${x(t)},${y(high)}`;
      level = high;
    }
    points += ` ${x(span)},${y(level)}`;
    const line = document.createElementNS(ns, "polyline");
    line.setAttribute("class", "trace");
    line.setAttribute("points", points);
    const label = document.createElementNS(ns, "text");
    label.setAttribute("x", "4");
    label.setAttribute("y", String(base - 6));
    label.textContent = `${name} ${pad}`;
    svg.append(label, line);
  });
  $("wave-caption").textContent =
    `${frame.value}: ${frame.bits} bits in ${(frame.duration_ns / 1e6).toFixed(3)} ms on CPU ` +
    `${frame.cpu}, interrupts ${frame.irqs_masked ? "masked" : "NOT masked"} throughout`;
}

// ---------------------------------------------------------------- records
// The server numbers the records it passes on; a page that opens the stream
// again is sent the latest ones again, and shows only those it lacks.
let serverInstance = null;
let lastRecord = 0;

function appendRecordItem(item) {
  const list = $("records");
  list.append(item);
  while (list.children.length > MAX_RECORDS) list.firstElementChild.remove();
  list.scrollTop = list.scrollHeight;
}

function addRecord(message) {
  if (message.n <= lastRecord) return;
  if (message.n > lastRecord + 1) recordsMissed(message.n - lastRecord - 1);
  lastRecord = message.n;
  const item = document.createElement("li");
  item.dataset.code = message.code;
  item.dataset.value = String(message.value);
  item.dataset.n = String(message.n);
  const number = document.createElement("span");
  number.className = "n";
  number.textContent = String(message.n);
  const text = document.createElement("span");
  text.textContent = message.text;
  item.append(number, text);
  appendRecordItem(item);
}

function recordsMissed(count) {
  const text = `${count} key ${count === 1 ? "record was" : "records were"} read on the board ` +
    "while this page was not receiving; not shown";
  const item = document.createElement("li");
  item.className = "missed";
  item.dataset.missed = String(count);
  item.textContent = text;
  appendRecordItem(item);
  log(`${text}.`, true);
}

// The first message of every stream: which count of records the server
// keeps, and the number of the first record it sends.
function streamOpened(message) {
  if (["lost", "refused", "connecting"].includes($("board-state").dataset.state)) {
    boardState("connecting", "Connected to the page's server; waiting for the board…");
  }
  if (message.instance !== serverInstance) {
    if (serverInstance !== null) {
      log("The page's server was restarted: records read on the board while it was away " +
        "are not shown.");
    }
    serverInstance = message.instance;
    lastRecord = message.from - 1;
  } else if (message.from - 1 > lastRecord) {
    recordsMissed(message.from - 1 - lastRecord);
    lastRecord = message.from - 1;
  }
}

// ------------------------------------------------------------------ board
function boardState(state, text) {
  const el = $("board-state");
  el.dataset.state = state;
  el.textContent = text;
}

function onMessage(message) {
  switch (message.t) {
    case "stream":
      streamOpened(message);
      break;
    case "board":
      if (message.state === "running") boardState("running", "The board is running.");
      else boardState("stopped", `The board has stopped${message.text ? `: ${message.text}.` : "."}`);
      break;
    case "hello":
    case "status": {
      const source = {
        service: "through the panel service (/run/panel/panel.sock)",
      }[message.keys] ?? `none at the moment${message.text ? `: ${message.text}` : ""}`;
      $("key-source").dataset.keys = message.keys;
      $("key-source").textContent = `Key records: ${source}`;
      if (message.t === "status") log(message.text);
      break;
    }
    case "key":
      addRecord(message);
      break;
    case "frame":
      showOutputs(message.value);
      drawWave(message);
      break;
    case "error":
      log(message.text, true);
      break;
    case "bye":
      boardState("stopped", "The board is powering off.");
      break;
  }
}

// ----------------------------------------------------------------- stream
let retryMs = RETRY_FIRST_MS;

// Reads the event stream's "data:" lines until it ends.
async function readEvents(body) {
  const reader = body.pipeThrough(new TextDecoderStream()).getReader();
  let text = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    text += value;
    let end;
    while ((end = text.indexOf("\n\n")) >= 0) {
      const event = text.slice(0, end);
      text = text.slice(end + 2);
      const data = event.split("\n").filter((l) => l.startsWith("data:"))
        .map((l) => l.slice(5).trimStart()).join("\n");
      if (!data) continue;
      retryMs = RETRY_FIRST_MS;
      try {
        onMessage(JSON.parse(data));
      } catch (err) {
        log(`unreadable message: ${err.message}`, true);
      }
    }
  }
}

// Why the stream could not be had, as the user can act on it.
async function refusedBecause(res) {
  const reply = await res.json().catch(() => ({}));
  const reason = reply.error ?? `status ${res.status}`;
  if (res.status === 503) {
    return ["refused", `The page's server turned this page away: ${reason}. ` +
      "Close another page of the panel"];
  }
  return ["refused", `The page's server refused the stream: ${reason}`];
}

async function connect() {
  let state, text;
  try {
    const res = await fetch("/events", { cache: "no-store" });
    if (res.ok) {
      await readEvents(res.body).catch(() => {});
      [state, text] = ["lost", "The stream from the page's server ended"];
    } else {
      [state, text] = await refusedBecause(res);
    }
  } catch (err) {
    [state, text] = ["lost", "The page's server does not answer: it has ended or is not " +
      "started"];
  }
  const wait = retryMs;
  retryMs = Math.min(retryMs * 2, RETRY_MAX_MS);
  // A board that stopped stays shown as stopped; its server ends with it.
  if ($("board-state").dataset.state !== "stopped") {
    boardState(state, `${text}. Trying again in ${Math.ceil(wait / 1000)} s…`);
  }
  setTimeout(connect, wait);
}

document.querySelectorAll(".push").forEach(setUpButton);
for (let i = 0; i < ENCODERS; i++) setUpEncoder(i);
setUpLamps();
connect();
