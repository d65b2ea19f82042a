import { randomBytes } from 'node:crypto';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { sameSecret } from './tokens.js';

export const CONTROL_SECRET_FILE = 'control-secret';

/**
 * The secret that opens the control interface, new for every run. Any local process can reach
 * loopback, and the control interface can have the demo key sign a build, so only whoever can
 * read the data folder may use it.
 * @param {string} dataDir
 * @returns {Promise<{ secret: string, file: string }>}
 */
export async function issueControlSecret(dataDir) {
  await mkdir(dataDir, { recursive: true, mode: 0o700 });
  const file = join(dataDir, CONTROL_SECRET_FILE);
  const secret = randomBytes(32).toString('base64url');
  // Removed and created afresh, exclusively: a file or link planted under the name is never
  // written through, and the mode holds from the first byte.
  await rm(file, { force: true });
  await writeFile(file, `${secret}\n`, { mode: 0o600, flag: 'wx' });
  return { secret, file };
}

/**
 * Whether a request carries the run's secret as "Authorization: Bearer <secret>".
 * @param {string | undefined} header
 * @param {string} secret
 */
export function carriesControlSecret(header, secret) {
  const m = /^Bearer +(\S+) *$/i.exec(header ?? '');
  return m !== null && sameSecret(m[1] ?? '', secret);
}
