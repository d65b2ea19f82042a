#!/usr/bin/env node
// Prints what a benchmark run wrote: bench/report.mjs bench/results/<file>.json
import { readFileSync } from 'node:fs';

const result = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const fixed = (value, digits) => (Number.isFinite(value) ? value.toFixed(digits) : '—');
const digitsFor = (unit) => (unit === 's' || unit === 'ms' ? 2 : 1);
const load = (averages) => (averages ?? []).map((x) => x.toFixed(1)).join(' ');

function table(header, rows) {
  const widths = header.map((_, i) => Math.max(...[header, ...rows].map((row) => String(row[i]).length)));
  const line = (row) => row.map((cell, i) => (i === 0 ? String(cell).padEnd(widths[i]) : String(cell).padStart(widths[i]))).join('  ');
  console.log(line(header));
  console.log(widths.map((w) => '-'.repeat(w)).join('  '));
  for (const row of rows) console.log(line(row));
}

function figures(rows) {
  table(
    ['Figure', 'Companion', 'Reference', 'Ratio', 'Goal'],
    rows.map((row) => {
      const d = digitsFor(row.unit);
      const ratio = row.against === 'curl' && row.unit === 'ms' && row.goal.includes('+')
        ? `curl ${row.companion >= row.reference ? '+' : '−'} ${fixed(Math.abs(row.companion - row.reference), 2)} ms`
        : `${fixed(row.companion / row.reference, 2)} ×`;
      return [row.figure, `${fixed(row.companion, d)} ${row.unit}`, `${row.against} ${fixed(row.reference, d)} ${row.unit}`, ratio, row.goal];
    }),
  );
}

function whereItGoes({ companion, reference }) {
  console.log(`\nWindows: companion ${companion.window}, MiniBrowser ${reference.window}`);
  for (const [name, idle] of [
    ['companion', companion],
    ['MiniBrowser', reference],
  ]) {
    console.log(`\nIdle CPU of the ${name}'s process tree over ${fixed(idle.cpu.seconds, 1)} s, % of a core`);
    table(
      ['Process', 'pid', '%'],
      idle.cpu.processes.filter((p) => p.percent > 0).map((p) => [p.name, p.pid, fixed(p.percent, 2)]),
    );
    console.log(`\n  memory at the end, MiB (PSS; anonymous: heaps, stacks, JIT code)`);
    table(
      ['Process', 'pid', 'PSS', 'anonymous'],
      (idle.pss ?? []).map((p) => [p.name, p.pid, fixed(p.kib / 1024, 1), fixed((p.anonymousKiB ?? NaN) / 1024, 1)]),
    );
    console.log(`\n  its web process by thread, % of a core`);
    table(
      ['Thread', '%'],
      idle.cpu.webThreads.filter((t) => t.percent > 0).map((t) => [t.name, fixed(t.percent, 2)]),
    );
  }
}

function compare() {
  // Runs from before the display kinds: one desktop, without a compositor.
  const displays = result.displays ?? (result.rows ? { bare: { rows: result.rows, idle: result.idle } } : {});
  if (Object.keys(displays).length === 0) {
    console.log(`The run ended before its figures were complete (started ${result.started}).`);
    process.exitCode = 1;
    return;
  }
  console.log(`\nCompanion against its references, one run (${result.started}, load ${load(result.load)} at the start, ${load(result.loadAtEnd)} at the end)`);
  for (const [kind, display] of Object.entries(displays)) {
    console.log(`\n== ${kind === 'composited' ? 'Composited display (xcompmgr)' : 'Bare display (no compositor)'} ==\n`);
    figures(display.rows);
    whereItGoes(display.idle);
  }
  if (result.fetchRows) {
    console.log('\n== Native fetch (measured on the first display) ==\n');
    figures(result.fetchRows);
  }
  const wanted = result.settings?.DISPLAYS?.length;
  if (wanted && Object.keys(displays).length < wanted) {
    console.log(`\nThe run ended before every display was measured.`);
    process.exitCode = 1;
  }
}

// Trends from the settled samples on: first and last span averages, their change, the fitted
// trend per hour and the change it fits over the stretch.
function trendTable(title, trends, unit, digits) {
  const rows = Object.entries(trends ?? {});
  if (rows.length === 0) return;
  console.log(`\n${title}\n`);
  table(
    ['', `first ${unit}`, `last ${unit}`, 'change', 'per hour', 'fitted change'],
    rows.map(([name, t]) => [name, fixed(t.first, digits), fixed(t.last, digits), fixed(t.change, digits), fixed(t.perHour, digits + 1), fixed(t.fitted, digits)]),
  );
}

function soak() {
  const samples = result.samples ?? [];
  const display = result.display ? `, ${result.display} display` : '';
  const what = result.dayRate
    ? `a day of play at ${result.dayRate} times its pace, quiet for ${result.idleSeconds} s at each end`
    : `${result.alarms ?? 0} alarms rung and dismissed, ${result.bigBodies ?? 0} bodies of 16 MiB read`;
  console.log(`\nSoak, ${result.duration} signed in${display} (${result.started} to ${result.finished ?? 'unfinished'}, load ${load(result.load)} at the start, ${load(result.loadAtEnd)} at the end), ${what}\n`);
  const names = [...new Set(samples.flatMap((s) => Object.keys(s.byProcess ?? {})))];
  const anonymousNames = [...new Set(samples.flatMap((s) => Object.keys(s.anonymousByProcess ?? {})))];
  const count = (counts) => (counts ? Object.values(counts).reduce((sum, n) => sum + n, 0) : '—');
  table(
    ['Minute', 'PSS MiB', ...names.map((n) => `${n} MiB`), 'anonymous MiB', ...anonymousNames.map((n) => `${n} anon`), 'fds', 'threads', 'processes', 'CPU %', 'timers', 'listeners', 'nodes'],
    samples.map((s) => [
      fixed(s.minute, 1),
      fixed(s.pssKiB / 1024, 1),
      ...names.map((n) => fixed((s.byProcess?.[n] ?? NaN) / 1024, 1)),
      fixed((s.anonymousKiB ?? NaN) / 1024, 1),
      ...anonymousNames.map((n) => fixed((s.anonymousByProcess?.[n] ?? NaN) / 1024, 1)),
      s.fds,
      s.threads,
      s.processes,
      fixed(s.cpuPercent ?? NaN, 1),
      count(s.page?.timers),
      count(s.page?.listeners),
      s.page?.domNodes ?? '—',
    ]),
  );
  for (const [name, a] of Object.entries(result.activities ?? {})) {
    console.log(`${name}: ${a.done} done, ${a.failed} failed, ${a.skipped} skipped${a.lastError ? ` (last failure: ${a.lastError})` : ''}`);
  }
  if (result.summary) {
    const s = result.summary;
    console.log(
      `\nPSS: first ${s.spanMinutes} min average ${fixed(s.firstPssMiB, 1)} MiB, last ${s.spanMinutes} min ${fixed(s.lastPssMiB, 1)} MiB (${fixed(s.lastPssMiB - s.firstPssMiB, 1)} MiB)`,
    );
    console.log(
      `Anonymous memory (heaps; steady whatever else runs on the machine): first ${fixed(s.firstAnonymousMiB, 1)} MiB, last ${fixed(s.lastAnonymousMiB, 1)} MiB (${fixed(s.lastAnonymousMiB - s.firstAnonymousMiB, 1)} MiB)`,
    );
    console.log(`\nfds: ${s.fds.join(' → ')}   threads: ${s.threads.join(' → ')}   (first, lowest, highest, last)`);
    if (s.idleCpu) console.log(`Idle CPU of the tree, % of a core: first quiet stretch ${fixed(s.idleCpu.first, 2)}, last ${fixed(s.idleCpu.last, 2)}`);
    const from = s.settleMinutes === undefined ? 'from the first large body on' : `from minute ${s.settleMinutes} on`;
    const byProcess = Object.values(s.anonymousByProcess ?? {})[0];
    if (byProcess && 'mibPerMinute' in byProcess) {
      // Results from before the trend tables.
      table(
        ['Process', 'first MiB', 'last MiB', 'MiB per minute'],
        Object.entries(s.anonymousByProcess).map(([name, p]) => [name, fixed(p.firstMiB, 1), fixed(p.lastMiB, 1), fixed(p.mibPerMinute, 3)]),
      );
    } else {
      trendTable(`Anonymous memory by process, ${from} (averages over ${s.spanMinutes} min at each end)`, s.anonymousByProcess, 'MiB', 2);
    }
    trendTable(`Open files and threads, ${from}`, s.handles, '', 1);
    trendTable(`The page's census, ${from}`, s.page, '', 1);
  }
  if (result.error) console.log(`\nThe soak stopped early: ${result.error}`);
}

// The native fetch alone (bench/run.sh --fetch), and the view in Chromium (--chromium).
function fetchOnly() {
  if (!result.rows) {
    console.log(`The run ended before its figures were complete (started ${result.started}).`);
    process.exitCode = 1;
    return;
  }
  const title = result.kind === 'chromium' ? 'The view in Chromium against curl and a bare page' : 'Native fetch against curl';
  console.log(`\n${title}, one run (${result.started}, load ${load(result.load)})\n`);
  figures(result.rows);
  for (const [name, samples] of Object.entries(result.samples?.fetch ?? {})) {
    console.log(`\n${name}, every run in order (ms): page ${samples.page.map((t) => fixed(t, 1)).join(' ')}; curl ${samples.curl.map((t) => fixed(t, 1)).join(' ')}`);
  }
}

if (result.kind === 'soak') soak();
else if (result.kind === 'fetch' || result.kind === 'chromium') fetchOnly();
else compare();
