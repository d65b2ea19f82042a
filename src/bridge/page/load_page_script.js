// Test helper: evaluates one page script the way the shell injects it and returns its installer.
import { readFileSync } from 'node:fs';

export function loadPageScript(file, install) {
  const source = readFileSync(new URL(file, import.meta.url), 'utf8');
  return new Function(`${source}\nreturn ${install};`)();
}
