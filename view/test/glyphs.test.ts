// @vitest-environment node
// Every character the view can put on screen must be drawn by a font the package depends on
// (packaging/fonts.json); otherwise the player sees a missing-glyph box. Characters are taken
// from what reaches the screen (string literals, template text, JSX text, the style sheet, the
// page), not from comments.
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { describe, expect, test } from 'vitest';

const viewDir = fileURLToPath(new URL('..', import.meta.url));
const fontList = fileURLToPath(new URL('../../packaging/fonts.json', import.meta.url));

/** The text of every literal and JSX text of a TypeScript module, escapes resolved. */
function scriptTexts(fileName: string, source: string): string[] {
  const kind = fileName.endsWith('.tsx') ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const file = ts.createSourceFile(fileName, source, ts.ScriptTarget.Latest, false, kind);
  const texts: string[] = [];
  const visit = (node: ts.Node): void => {
    if (ts.isStringLiteralLike(node) || ts.isTemplateLiteralToken(node) || ts.isJsxText(node)) {
      texts.push(node.text);
    }
    node.forEachChild(visit);
  };
  visit(file);
  return texts;
}

/** Style sheet text without comments, CSS escapes ("\2014 ") resolved. */
function styleText(source: string): string {
  return source
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/\\([0-9a-fA-F]{1,6})\s?/g, (_, hex: string) => String.fromCodePoint(parseInt(hex, 16)));
}

function pageText(source: string): string {
  return source.replace(/<!--[\s\S]*?-->/g, '');
}

function viewSources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return ['node_modules', 'test', 'public'].includes(entry.name) ? [] : viewSources(path);
    return /\.tsx?$/.test(entry.name) && !/\.test\.tsx?$/.test(entry.name) && !entry.name.endsWith('.d.ts') ? [path] : [];
  });
}

/** Marks that draw nothing themselves: variation selectors and joiners. */
const DRAWS_NOTHING = /[\u200B-\u200F\u2060-\u206F\uFE00-\uFE0F]/u;

/** Non-ASCII characters of some texts, each with where it was found. */
function collect(found: Map<string, Set<string>>, where: string, texts: string[]): void {
  for (const text of texts) {
    for (const ch of text) {
      if (ch.codePointAt(0)! < 0x80 || DRAWS_NOTHING.test(ch)) continue;
      if (!found.has(ch)) found.set(ch, new Set());
      found.get(ch)!.add(where);
    }
  }
}

function viewCharacters(): Map<string, Set<string>> {
  const found = new Map<string, Set<string>>();
  for (const file of viewSources(viewDir)) {
    collect(found, relative(viewDir, file), scriptTexts(file, readFileSync(file, 'utf8')));
  }
  collect(found, 'style.css', [styleText(readFileSync(join(viewDir, 'style.css'), 'utf8'))]);
  collect(found, 'index.html', [pageText(readFileSync(join(viewDir, 'index.html'), 'utf8'))]);
  return found;
}

interface FontList {
  fonts: { package: string; family: string }[];
}
const packagedFamilies = (JSON.parse(readFileSync(fontList, 'utf8')) as FontList).fonts.map((f) => f.family);

/** Code point ranges of a family's installed faces, read from fontconfig's charsets. */
function charset(family: string): [number, number][] {
  const out = execFileSync('fc-list', ['--format=%{charset}\n', family], { encoding: 'utf8' });
  return out
    .split(/\s+/)
    .filter(Boolean)
    .map((range) => {
      const [first, last = first] = range.split('-').map((n) => parseInt(n, 16));
      return [first!, last!];
    });
}

const hex = (ch: string) => ch.codePointAt(0)!.toString(16).toUpperCase().padStart(4, '0');

describe('characters the view shows', () => {
  test('are gathered from literals, template text, JSX text, style and page, never from comments', () => {
    const found = new Map<string, Set<string>>();
    const script = [
      "// ✓ a comment is not on screen",
      "const a = 'x\\u2014y', b = `⏰ ${a} ⠿`;",
      '/* ✗ */ export const C = () => <p title="📦">Buy · now</p>;',
    ].join('\n');
    collect(found, 'Sample.tsx', scriptTexts('Sample.tsx', script));
    collect(found, 'style.css', [styleText('/* ✓ */ .x::after { content: "\\2192  ▾"; }')]);
    collect(found, 'index.html', [pageText('<!-- ✓ --><title>Starvane · Companion</title>')]);
    expect([...found.keys()].sort()).toEqual(['—', '⏰', '⠿', '📦', '·', '→', '▾'].sort());
  });

  test('each has a glyph in a font the package depends on', () => {
    const covered = new Map(packagedFamilies.map((family) => [family, charset(family)]));
    for (const [family, ranges] of covered) {
      expect(ranges.length, `font "${family}" is not installed: run scripts/setup.sh`).toBeGreaterThan(0);
    }
    const missing: string[] = [];
    for (const [ch, files] of viewCharacters()) {
      const cp = ch.codePointAt(0)!;
      const drawn = [...covered.values()].some((ranges) => ranges.some(([first, last]) => cp >= first && cp <= last));
      if (!drawn) missing.push(`U+${hex(ch)} ${ch} (${[...files].join(', ')})`);
    }
    expect(missing, `no font among ${packagedFamilies.join(', ')} draws these`).toEqual([]);
  }, 60_000);
});
