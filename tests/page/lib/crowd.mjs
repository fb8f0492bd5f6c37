// Strangers for the page tests: connections to the control server that carry no token and
// never finish a request. Half stay silent, half send most of a head and stop; one the server
// ends is opened again, so the crowd stays whole. They come from two child processes (each
// with descriptors of its own) and from 127.1.x.y, 1,000 a source address, so no connect waits
// for a free local port.
//
//   const crowd = await startCrowd(port, 20000);  // resolves once every stranger connected once
//   crowd.reopened()                               // strangers the server ended and we reopened
//   await crowd.stop();
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import net from 'node:net';
import { fileURLToPath } from 'node:url';
import { timeBound } from './time.mjs';

const self = fileURLToPath(import.meta.url);
const unfinished = 'GET /api/activity HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ' + 'p'.repeat(16000);

export async function startCrowd(port, count) {
  const parts = [Math.ceil(count / 2), Math.floor(count / 2)];
  const children = parts.map((n, i) => {
    const child = spawn(process.execPath, [self, String(port), String(n), String(i * n)], { stdio: ['pipe', 'pipe', 'inherit'] });
    child.state = { ready: false, reopened: 0 };
    child.exited = new Promise((resolve) => child.on('exit', resolve));
    child.stdin.on('error', () => {});  // one that ended already
    createInterface({ input: child.stdout }).on('line', (l) => {
      const m = JSON.parse(l);
      if (m.ready) child.state.ready = true;
      child.state.reopened = m.reopened;
      child.state.open = m.open;
    });
    return child;
  });
  // Ended on every path: a crowd left behind reconnects to a server that is gone, spinning,
  // and keeps the test's process alive.
  const stop = async () => {
    for (const c of children) c.stdin.end();
    const kill = setTimeout(() => children.forEach((c) => c.kill('SIGKILL')), 5000);
    await Promise.all(children.map((c) => c.exited));
    clearTimeout(kill);
  };
  // A sanitizer build's server can fall behind the crowd's reconnects and leave its listen queue
  // full: a connect the system drops then waits out its SYN retries (up to 127 s) to count.
  const bound = timeBound(120000);
  try {
    const until = Date.now() + bound;
    while (!children.every((c) => c.state.ready)) {
      if (Date.now() > until) throw new Error('the crowd did not connect in ' + bound / 1000 + ' s');
      if (children.some((c) => c.exitCode !== null)) throw new Error('a crowd process ended');
      await new Promise((r) => setTimeout(r, 100));
    }
  } catch (e) {
    await stop();
    throw e;
  }
  return {
    reopened: () => children.reduce((n, c) => n + c.state.reopened, 0),
    open: () => children.reduce((n, c) => n + c.state.open, 0),
    stop,
  };
}

// A crowd process: node crowd.mjs PORT COUNT FIRST. Prints {ready, open, reopened} lines;
// ends when its stdin closes.
function runCrowd(port, count, first) {
  let open = 0;
  let connected = 0;
  let reopened = 0;
  let stopping = false;
  const sockets = new Set();
  const connect = (i, again) => {
    const k = first + i;
    const localAddress = '127.1.' + (1 + Math.floor(k / 1000 / 250)) + '.' + (1 + (Math.floor(k / 1000) % 250));
    const s = net.connect({ port, host: '127.0.0.1', localAddress });
    sockets.add(s);
    let up = false;
    s.on('connect', () => {
      up = true;
      open++;
      if (!again) connected++;
      if (i % 2) s.write(unfinished);
    });
    s.on('data', () => {});
    s.on('error', () => {});
    s.on('close', () => {
      sockets.delete(s);
      if (up) open--;
      if (stopping) return;
      if (!up && !again) connected++;  // refused at once: counted, and tried again
      reopened++;
      setTimeout(() => connect(i, true), 50);
    });
  };
  // In batches, so the listen queue is never far behind.
  let next = 0;
  const batch = () => {
    for (let end = Math.min(count, next + 500); next < end; next++) connect(next, false);
    if (next < count) setTimeout(batch, 10);
  };
  batch();
  let told = false;
  const report = setInterval(() => {
    const ready = connected >= count;
    if (ready || told) process.stdout.write(JSON.stringify({ ready, open, reopened }) + '\n');
    told = told || ready;
  }, 200);
  process.stdin.on('end', () => {
    stopping = true;
    clearInterval(report);
    for (const s of sockets) s.destroy();
    process.exit(0);
  });
  process.stdin.resume();
}

if (process.argv[1] === self) runCrowd(Number(process.argv[2]), Number(process.argv[3]), Number(process.argv[4]));
