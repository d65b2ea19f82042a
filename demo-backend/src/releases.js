import { randomBytes } from 'node:crypto';
import { mkdir, readFile, readdir, rename, rm, stat, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import semver from 'semver';
import { Refusal } from './refusal.js';

/** @typedef {import('./signer.js').Signer} Signer */

/**
 * @typedef {object} Release
 * @property {string} version
 * @property {string} notes
 * @property {string} pub_date RFC 3339
 * @property {Map<string, string>} platforms platform key to file name
 */

const FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9._+-]{0,199}$/;
const PLATFORM_KEY = /^[a-z0-9]+-[a-z0-9_]+(?:-[a-z0-9]+)?$/;
const PATH_WORD = /^[a-z0-9_]{1,32}$/;
const INFO = 'release.json';
/** The shape only: a test may store an impossible date on purpose to see a client refuse it. */
const RFC3339_SHAPE = /^\d{4}-\d{2}-\d{2}[Tt ]\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:[Zz]|[+-]\d{2}:\d{2})$/;

/**
 * The releases folder: one sub-folder per version (named exactly by the version), holding the
 * builds and an optional release.json with `notes`, `pub_date` and `platforms` (platform key to
 * file name). Without `platforms`, a build named "<platform key>.<extension>" serves that key.
 * The folder is read afresh on every request, so builds dropped in by hand are found at once.
 */
export class ReleaseShelf {
  #dir;
  #signer;

  /**
   * @param {string} dir
   * @param {Signer} signer
   */
  constructor(dir, signer) {
    this.#dir = dir;
    this.#signer = signer;
  }

  /** @returns {Promise<Release[]>} */
  async releases() {
    /** @type {import('node:fs').Dirent[]} */
    let entries;
    try {
      entries = await readdir(this.#dir, { withFileTypes: true });
    } catch {
      return [];
    }
    const found = await Promise.all(
      entries
        .filter((e) => e.isDirectory() && semver.valid(e.name) === e.name)
        .map((e) => this.#read(e.name).catch((err) => {
          console.error(`demo-backend: skipping release ${e.name}: ${err instanceof Error ? err.message : err}`);
          return null;
        })),
    );
    return found.filter((r) => r !== null).sort((a, b) => semver.rcompare(a.version, b.version));
  }

  /**
   * @param {string} version
   * @returns {Promise<Release>}
   */
  async #read(version) {
    const dir = join(this.#dir, version);
    const names = await readdir(dir);
    /** @type {Record<string, unknown>} */
    let info = {};
    if (names.includes(INFO)) {
      const parsed = JSON.parse(await readFile(join(dir, INFO), 'utf8'));
      if (typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)) info = parsed;
    }
    /** @type {Map<string, string>} */
    const platforms = new Map();
    const listed = info['platforms'];
    if (typeof listed === 'object' && listed !== null) {
      for (const [key, file] of Object.entries(listed)) {
        if (PLATFORM_KEY.test(key) && typeof file === 'string' && isBuildName(file) && names.includes(file)) {
          platforms.set(key, file);
        }
      }
    } else {
      for (const file of names) {
        const key = file.split('.')[0] ?? '';
        if (isBuildName(file) && file.includes('.') && PLATFORM_KEY.test(key)) platforms.set(key, file);
      }
    }
    const pubDate = typeof info['pub_date'] === 'string' ? info['pub_date'] : (await stat(dir)).mtime.toISOString();
    const notes = typeof info['notes'] === 'string' ? info['notes'] : `Starvane Companion ${version}`;
    return { version, notes, pub_date: pubDate, platforms };
  }

  /**
   * The update manifest for a copy running `current` on target/arch, or null when no newer
   * release has a build for it.
   * @param {string} target
   * @param {string} arch
   * @param {string} current
   * @param {string} baseUrl where this server is reached
   */
  async manifest(target, arch, current, baseUrl) {
    if (!PATH_WORD.test(target) || !PATH_WORD.test(arch)) throw new Refusal(400, 'Unknown target or architecture');
    const running = semver.valid(current);
    if (running === null) throw new Refusal(400, `Not a version: ${current}`);
    const prefix = `${target}-${arch}`;
    for (const release of await this.releases()) {
      if (!semver.gt(release.version, running)) break;
      const keys = [...release.platforms.keys()].filter((k) => k === prefix || k.startsWith(`${prefix}-`));
      if (keys.length === 0) continue;
      /** @type {Record<string, { url: string, signature: string }>} */
      const platforms = {};
      for (const key of keys) {
        const file = /** @type {string} */ (release.platforms.get(key));
        platforms[key] = {
          url: `${baseUrl}/desktop/releases/${encodeURIComponent(release.version)}/${encodeURIComponent(file)}`,
          signature: await this.#signature(release.version, file),
        };
      }
      return { version: release.version, notes: release.notes, pub_date: release.pub_date, platforms };
    }
    return null;
  }

  /**
   * Base64 of the build's minisign signature file, made first when missing or stale.
   * @param {string} version
   * @param {string} file
   */
  async #signature(version, file) {
    const path = join(this.#dir, version, file);
    await this.#signer.ensureSignature(path, `${path}.minisig`);
    return (await readFile(`${path}.minisig`)).toString('base64');
  }

  /**
   * Where a build of a release is on disk, or null when there is no such build.
   * @param {string} version
   * @param {string} file
   */
  async build(version, file) {
    if (semver.valid(version) !== version || !isBuildName(file)) return null;
    const path = join(this.#dir, version, file);
    try {
      const s = await stat(path);
      return s.isFile() ? { path, size: s.size } : null;
    } catch {
      return null;
    }
  }

  /**
   * Adds builds to a release (made when new), signs them, and records their platform keys.
   * @param {{ version: string, notes?: string | null, pub_date?: string | null }} meta
   * @param {{ platform: string, name: string, content: Buffer }[]} builds
   */
  async add(meta, builds) {
    const problems = [];
    if (semver.valid(meta.version) !== meta.version) problems.push(`version must be a semantic version such as 0.3.0`);
    if (meta.pub_date && !RFC3339_SHAPE.test(meta.pub_date)) problems.push('pub_date must be an RFC 3339 date-time');
    for (const b of builds) {
      if (!PLATFORM_KEY.test(b.platform)) problems.push(`platform ${JSON.stringify(b.platform)} is not a platform key such as linux-x86_64-deb`);
      if (!isBuildName(b.name)) problems.push(`name ${JSON.stringify(b.name)} is not a plain file name`);
    }
    if (problems.length > 0) throw new Refusal(422, problems);

    const dir = join(this.#dir, meta.version);
    await mkdir(dir, { recursive: true });
    const infoPath = join(dir, INFO);
    /** @type {Record<string, unknown>} */
    let info = {};
    try {
      info = JSON.parse(await readFile(infoPath, 'utf8'));
    } catch {
      // A new release, or one laid out by hand without release.json.
    }
    const platforms = { ...(/** @type {Record<string, string>} */ (info['platforms'] ?? {})) };
    for (const b of builds) {
      await writeAtomically(join(dir, b.name), b.content);
      await this.#signature(meta.version, b.name);
      platforms[b.platform] = b.name;
    }
    info = {
      ...info,
      notes: meta.notes ?? info['notes'] ?? `Starvane Companion ${meta.version}`,
      pub_date: meta.pub_date ?? info['pub_date'] ?? new Date().toISOString(),
      platforms,
    };
    await writeAtomically(infoPath, Buffer.from(`${JSON.stringify(info, null, 2)}\n`));
    return info;
  }
}

/** @param {string} name */
function isBuildName(name) {
  return FILE_NAME.test(name) && name !== INFO && !name.endsWith('.minisig') && !name.includes('.tmp-');
}

/**
 * @param {string} path
 * @param {Buffer} content
 */
async function writeAtomically(path, content) {
  const tmp = `${path}.tmp-${randomBytes(6).toString('hex')}`;
  try {
    await writeFile(tmp, content);
    await rename(tmp, path);
  } finally {
    await rm(tmp, { force: true });
  }
}
