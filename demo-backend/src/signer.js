import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { chmod, mkdir, readFile, rename, rm, stat } from 'node:fs/promises';
import { dirname, join } from 'node:path';

const PUBLIC_KEY = 'minisign.pub';
const SECRET_KEY = 'minisign.key';

/**
 * The update signing key pair and the `minisign` tool that uses it. The pair is made on first
 * use inside the (git-ignored) keys folder, with a secret key that only its owner can read.
 */
export class Signer {
  #dir;
  /** @type {Promise<void> | null} */
  #ready = null;
  /** @type {Map<string, Promise<void>>} signatures being made, by signature path */
  #signing = new Map();

  /** @param {string} keysDir */
  constructor(keysDir) {
    this.#dir = keysDir;
  }

  get publicKeyFile() {
    return join(this.#dir, PUBLIC_KEY);
  }

  get secretKeyFile() {
    return join(this.#dir, SECRET_KEY);
  }

  /** Creates the key pair unless it exists. */
  ensureKeys() {
    this.#ready ??= this.#createIfMissing().catch((err) => {
      this.#ready = null;
      throw err;
    });
    return this.#ready;
  }

  async #createIfMissing() {
    const [pub, sec] = await Promise.all([exists(this.publicKeyFile), exists(this.secretKeyFile)]);
    if (pub && sec) return;
    if (pub || sec) {
      throw new Error(`${this.#dir} holds only half of a key pair; remove it to have a new pair made`);
    }
    // Made aside and moved into place in one step, so a second process starting at the same
    // moment either sees a whole pair or none.
    await mkdir(dirname(this.#dir), { recursive: true });
    const tmp = `${this.#dir}.tmp-${randomBytes(6).toString('hex')}`;
    await mkdir(tmp, { mode: 0o700 });
    try {
      await run('minisign', ['-G', '-W', '-p', join(tmp, PUBLIC_KEY), '-s', join(tmp, SECRET_KEY)]);
      await chmod(join(tmp, SECRET_KEY), 0o600);
      await rename(tmp, this.#dir);
    } catch (err) {
      await rm(tmp, { recursive: true, force: true });
      if (await exists(this.publicKeyFile)) return;
      throw err;
    }
  }

  /** The public key file's text: a comment line naming the key id, then the key. */
  async publicKeyText() {
    await this.ensureKeys();
    return readFile(this.publicKeyFile, 'utf8');
  }

  /** What the companion is built with as its update public key. */
  async publicKeyBase64() {
    return Buffer.from(await this.publicKeyText(), 'utf8').toString('base64');
  }

  /**
   * Writes the signature of `file` to `sigFile` unless an up-to-date one is there.
   * @param {string} file
   * @param {string} sigFile
   */
  async ensureSignature(file, sigFile) {
    await this.ensureKeys();
    const [data, key, sig] = await Promise.all([
      stat(file),
      stat(this.secretKeyFile),
      stat(sigFile).catch(() => null),
    ]);
    // A signature older than the file or than the key pair (made anew) is made again.
    if (sig && sig.mtimeMs >= data.mtimeMs && sig.mtimeMs >= key.mtimeMs) return;
    let pending = this.#signing.get(sigFile);
    if (!pending) {
      pending = this.#sign(file, sigFile).finally(() => this.#signing.delete(sigFile));
      this.#signing.set(sigFile, pending);
    }
    await pending;
  }

  /**
   * @param {string} file
   * @param {string} sigFile
   */
  async #sign(file, sigFile) {
    const tmp = `${sigFile}.tmp-${randomBytes(6).toString('hex')}`;
    try {
      await run('minisign', ['-S', '-s', this.secretKeyFile, '-m', file, '-x', tmp]);
      await rename(tmp, sigFile);
    } finally {
      await rm(tmp, { force: true });
    }
  }
}

/**
 * Runs a program without a shell; fails with its error output when it exits non-zero.
 * @param {string} program
 * @param {string[]} args
 * @returns {Promise<void>}
 */
function run(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    child.stderr.setEncoding('utf8').on('data', (/** @type {string} */ s) => {
      stderr += s;
    });
    child.on('error', (err) => reject(new Error(`cannot run ${program}: ${err.message}`)));
    child.on('close', (code) => {
      if (code === 0) resolve();
      else reject(new Error(`${program} failed (exit ${code}): ${stderr.trim()}`));
    });
  });
}

/** @param {string} path */
async function exists(path) {
  try {
    await stat(path);
    return true;
  } catch {
    return false;
  }
}
