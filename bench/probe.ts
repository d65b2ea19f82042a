// What the benchmarks read about a running program: its whole process tree (the UI process and
// the web, network and helper processes it starts), the CPU time, memory, threads and open files
// of that tree from /proc, and the X display it draws on.
import { execFile } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { promisify } from 'node:util';

const run = promisify(execFile);
// Linux reports CPU times in clock ticks; USER_HZ is 100 on every architecture we run on.
const TICKS_PER_SECOND = 100;

interface Stat {
  pid: number;
  name: string;
  parent: number;
  ticks: number; // own user + system time
  reaped: number; // the same of children already waited for
  threads: number;
}

// /proc/<pid>/stat: the name sits in parentheses and may itself hold spaces or parentheses.
function readStat(path: string): Stat | undefined {
  let text: string;
  try {
    text = readFileSync(path, 'utf8');
  } catch {
    return undefined; // gone meanwhile
  }
  const open = text.indexOf('(');
  const close = text.lastIndexOf(')');
  const fields = text.slice(close + 2).split(' ');
  const number = (index: number) => Number(fields[index] ?? 0);
  return {
    pid: Number(text.slice(0, open).trim()),
    name: text.slice(open + 1, close),
    parent: number(1),
    ticks: number(11) + number(12),
    reaped: number(13) + number(14),
    threads: number(17),
  };
}

const numericEntries = (dir: string) => {
  try {
    return readdirSync(dir).filter((entry) => /^\d+$/.test(entry));
  } catch {
    return [];
  }
};

// The process and every descendant, each once.
export function processTree(root: number): Stat[] {
  const all = numericEntries('/proc')
    .map((pid) => readStat(`/proc/${pid}/stat`))
    .filter((stat): stat is Stat => stat !== undefined);
  const children = new Map<number, Stat[]>();
  for (const stat of all) children.set(stat.parent, [...(children.get(stat.parent) ?? []), stat]);
  const tree: Stat[] = [];
  const stack = all.filter((stat) => stat.pid === root);
  while (stack.length > 0) {
    const current = stack.pop()!;
    tree.push(current);
    stack.push(...(children.get(current.pid) ?? []));
  }
  return tree;
}

export function pssKiB(pids: number[]): number {
  let total = 0;
  for (const pid of pids) {
    try {
      const match = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      total += Number(match?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

// Anonymous memory (heaps, stacks, JIT code) resident in the process. PSS and even "private" pages
// move by tens of MiB when other programs on the machine that map the same libraries start or end,
// as they do all the time on a shared machine; this does not, so growth shows here first.
export function anonymousKiB(pid: number): number {
  try {
    return Number(/^Anonymous:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))?.[1] ?? 0);
  } catch {
    return 0;
  }
}

// PSS and anonymous memory of each process of a tree, biggest first.
export const pssByProcess = (tree: Stat[]) =>
  tree
    .map((p) => ({ pid: p.pid, name: p.name, kib: pssKiB([p.pid]), anonymousKiB: anonymousKiB(p.pid) }))
    .sort((a, b) => b.kib - a.kib);

export const openFiles = (pids: number[]) => pids.reduce((sum, pid) => sum + numericEntries(`/proc/${pid}/fd`).length, 0);

// A snapshot of CPU time per process and per thread, to subtract from a later one.
export interface CpuSnapshot {
  at: number;
  processes: Map<number, { name: string; ticks: number }>;
  threads: Map<string, { pid: number; name: string; ticks: number }>; // key "pid/tid"
}

export function cpuSnapshot(root: number): CpuSnapshot {
  const processes = new Map<number, { name: string; ticks: number }>();
  const threads = new Map<string, { pid: number; name: string; ticks: number }>();
  for (const stat of processTree(root)) {
    processes.set(stat.pid, { name: stat.name, ticks: stat.ticks + stat.reaped });
    for (const tid of numericEntries(`/proc/${stat.pid}/task`)) {
      const thread = readStat(`/proc/${stat.pid}/task/${tid}/stat`);
      // A thread's own time only: its children-reaped fields are the process's.
      if (thread) threads.set(`${stat.pid}/${tid}`, { pid: stat.pid, name: thread.name, ticks: thread.ticks });
    }
  }
  return { at: performance.now(), processes, threads };
}

export interface CpuShare {
  name: string;
  pid: number;
  percent: number; // of one core
}

export interface CpuWindow {
  seconds: number;
  percent: number; // whole tree, of one core
  processes: CpuShare[];
  // Threads of the busiest web process, grouped by name, busiest first.
  webThreads: CpuShare[];
}

// Processes that exist at both ends count their difference; ones born during the window count
// all they used; ones that ended and were reaped show up in their parent's children time.
export function cpuBetween(before: CpuSnapshot, after: CpuSnapshot): CpuWindow {
  const seconds = (after.at - before.at) / 1000;
  const percent = (ticks: number) => (ticks / TICKS_PER_SECOND / seconds) * 100;
  const processes = [...after.processes].map(([pid, { name, ticks }]) => ({
    pid,
    name,
    percent: percent(ticks - (before.processes.get(pid)?.ticks ?? 0)),
  }));
  const web = processes.filter((p) => p.name.startsWith('WebKitWebProces')).sort((a, b) => b.percent - a.percent)[0];
  const byName = new Map<string, number>();
  for (const [key, { pid, name, ticks }] of after.threads) {
    if (pid !== web?.pid) continue;
    byName.set(name, (byName.get(name) ?? 0) + ticks - (before.threads.get(key)?.ticks ?? 0));
  }
  return {
    seconds,
    percent: processes.reduce((sum, p) => sum + p.percent, 0),
    processes: processes.sort((a, b) => b.percent - a.percent),
    webThreads: [...byName]
      .map(([name, ticks]) => ({ name, pid: web?.pid ?? 0, percent: percent(ticks) }))
      .sort((a, b) => b.percent - a.percent),
  };
}

// The display is handed out by Xvfb before every part of the server is sure to take clients;
// nothing starts on it until a real client has connected (x11-window exits 3 when it cannot).
export async function displayAcceptsClients(x11Window: string, env: NodeJS.ProcessEnv, timeoutMs = 20_000): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      await run(x11Window, ['info', 'no window has this title'], { env });
      return;
    } catch (error) {
      if ((error as { code?: number }).code === 1) return; // connected, found no such window
      if (Date.now() > deadline) throw new Error(`display ${env.DISPLAY} never accepted a client: ${String(error)}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
}

// How many pixels of the window titled `title` show the page's dark backdrop (0 before it maps).
export async function paintedPixels(x11Window: string, env: NodeJS.ProcessEnv, title: string): Promise<number> {
  try {
    const { stdout } = await run(x11Window, ['painted', title], { env });
    return Number(stdout.trim()) || 0;
  } catch {
    return 0;
  }
}

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
