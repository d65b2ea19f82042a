// The view layer's folders depend on each other one way: display rules and the shell at the
// bottom, then the backend client, the shared hooks, the alarms, the views, and the start on top.
// The views and the alarms reach each other only through the other folder's public module.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const SKIP = new Set(['node_modules', 'dist', 'public']);

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return SKIP.has(name) ? [] : sources(path);
    return /\.tsx?$/.test(name) && !name.endsWith('.d.ts') ? [path] : [];
  });
}

const IMPORT = /^\s*(?:import|export)\b[^'";]*?from\s*['"](\.{1,2}\/[^'"]*)['"]/gm;

function resolveImport(from: string, spec: string): string | null {
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts')]) {
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {
      // try the next form
    }
  }
  return null;
}

/** Every module of the view layer with the modules it imports, as paths from the view folder. */
function graph(): Map<string, string[]> {
  const edges = new Map<string, string[]>();
  for (const file of sources(ROOT)) {
    const text = readFileSync(file, 'utf8');
    const targets = [...text.matchAll(IMPORT)]
      .map((match) => resolveImport(file, match[1]!))
      .filter((target): target is string => target !== null && target.startsWith(ROOT))
      .map((target) => relative(ROOT, target));
    edges.set(relative(ROOT, file), targets);
  }
  return edges;
}

const folderOf = (path: string) => (path.includes('/') ? path.split('/')[0]! : '');
const isTest = (path: string) => /\.test\.tsx?$/.test(path);

const edges = graph();
const imports = [...edges].flatMap(([from, targets]) => targets.map((to) => ({ from, to })));

describe('view layering', () => {
  test('the graph was read', () => {
    expect(edges.get('views/panels.tsx')).toContain('alarms/index.ts');
  });

  test.each([
    ['client', 'views'],
    ['client', 'alarms'],
    ['client', 'hooks'],
    ['shell', 'client'],
    ['shell', 'views'],
    ['shell', 'alarms'],
    ['display', 'client'],
    ['display', 'views'],
    ['hooks', 'views'],
    ['hooks', 'alarms'],
  ])('nothing in %s/ imports from %s/', (from, to) => {
    const found = imports.filter(
      (edge) => folderOf(edge.from) === from && !isTest(edge.from) && folderOf(edge.to) === to,
    );
    expect(found).toEqual([]);
  });

  test('views and alarms reach each other only through the public module', () => {
    const crossing = imports.filter((edge) => {
      const [a, b] = [folderOf(edge.from), folderOf(edge.to)];
      const across = (a === 'views' && b === 'alarms') || (a === 'alarms' && b === 'views');
      return across && edge.to !== `${b}/index.ts`;
    });
    expect(crossing).toEqual([]);
  });

  test('no module imports itself through others', () => {
    const cycles: string[][] = [];
    const state = new Map<string, 'open' | 'done'>();
    const walk = (node: string, path: string[]) => {
      if (state.get(node) === 'done') return;
      if (state.get(node) === 'open') {
        cycles.push([...path.slice(path.indexOf(node)), node]);
        return;
      }
      state.set(node, 'open');
      for (const next of edges.get(node) ?? []) walk(next, [...path, node]);
      state.set(node, 'done');
    };
    for (const node of edges.keys()) walk(node, []);
    expect(cycles).toEqual([]);
  });
});
