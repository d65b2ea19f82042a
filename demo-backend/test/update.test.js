import { execFile } from 'node:child_process';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { request, startDemo } from './harness.js';

const run = promisify(execFile);

/** @type {Awaited<ReturnType<typeof startDemo>>} */
let demo;
beforeAll(async () => {
  demo = await startDemo();
});
afterAll(async () => {
  await demo.close();
});

/**
 * Uploads one build the way a test harness does: raw bytes.
 * @param {string} version
 * @param {string} platform
 * @param {string} name
 * @param {Buffer} content
 */
async function upload(version, platform, name, content) {
  const res = await fetch(`${demo.url}/__control/releases/${version}/${platform}/${name}`, {
    method: 'PUT',
    headers: { Authorization: `Bearer ${demo.controlSecret}` },
    body: content,
  });
  expect(res.status).toBe(200);
}

/**
 * Downloads a manifest entry and checks its signature with the minisign tool itself.
 * @param {{ url: string, signature: string }} entry
 * @returns {Promise<Buffer>} the build
 */
async function downloadVerified(entry) {
  const res = await fetch(entry.url);
  expect(res.status).toBe(200);
  const body = Buffer.from(await res.arrayBuffer());
  expect(Number(res.headers.get('content-length'))).toBe(body.length);

  const dir = join(demo.dataDir, `verify-${Math.random().toString(16).slice(2)}`);
  await mkdir(dir);
  await writeFile(join(dir, 'build'), body);
  await writeFile(join(dir, 'build.minisig'), Buffer.from(entry.signature, 'base64'));
  const pub = Buffer.from(await demo.signer.publicKeyBase64(), 'base64').toString('utf8');
  await writeFile(join(dir, 'key.pub'), pub);
  await run('minisign', ['-V', '-q', '-p', join(dir, 'key.pub'), '-m', join(dir, 'build')]);
  return body;
}

describe('the update endpoint', () => {
  it('answers 204 with no body while nothing newer exists', async () => {
    const answer = await request(demo.url, 'GET', '/desktop/update/linux/x86_64/0.2.0');
    expect(answer.status).toBe(204);
    expect(answer.text).toBe('');
  });

  it('offers the newest release built for the platform, signed so that minisign accepts it', async () => {
    const deb = Buffer.from('a debian package, more or less\n'.repeat(100));
    await upload('0.3.0', 'linux-x86_64-deb', 'starvane_0.3.0_amd64.deb', deb);
    await upload('0.3.0', 'linux-x86_64-appimage', 'Starvane-0.3.0.AppImage', Buffer.from('appimage'));
    await upload('0.2.5', 'linux-x86_64-deb', 'starvane_0.2.5_amd64.deb', Buffer.from('older'));

    const answer = await request(demo.url, 'GET', '/desktop/update/linux/x86_64/0.2.0');
    expect(answer.status).toBe(200);
    expect(answer.body).toMatchObject({ version: '0.3.0', notes: expect.any(String) });
    expect(Number.isNaN(Date.parse(answer.body.pub_date))).toBe(false);
    expect(Object.keys(answer.body.platforms).sort()).toEqual(['linux-x86_64-appimage', 'linux-x86_64-deb']);
    expect(await downloadVerified(answer.body.platforms['linux-x86_64-deb'])).toEqual(deb);
  });

  it.each([
    ['the same version', '/desktop/update/linux/x86_64/0.3.0'],
    ['a newer version', '/desktop/update/linux/x86_64/1.0.0'],
    ['a platform without builds', '/desktop/update/windows/x86_64/0.2.0'],
  ])('answers 204 for %s', async (_name, path) => {
    expect((await request(demo.url, 'GET', path)).status).toBe(204);
  });

  it('signs a build again when it is replaced', async () => {
    await upload('0.3.1', 'linux-x86_64-deb', 'starvane.deb', Buffer.from('first'));
    const first = (await request(demo.url, 'GET', '/desktop/update/linux/x86_64/0.2.0')).body;
    await upload('0.3.1', 'linux-x86_64-deb', 'starvane.deb', Buffer.from('second build'));
    const second = (await request(demo.url, 'GET', '/desktop/update/linux/x86_64/0.2.0')).body;
    expect(second.platforms['linux-x86_64-deb'].signature).not.toBe(first.platforms['linux-x86_64-deb'].signature);
    expect((await downloadVerified(second.platforms['linux-x86_64-deb'])).toString()).toBe('second build');
  });

  it('finds a release laid into the folder by hand, keyed by its file names', async () => {
    const dir = join(demo.dataDir, 'releases', '0.4.0');
    await mkdir(dir, { recursive: true });
    await writeFile(join(dir, 'linux-x86_64.tar.gz'), 'tarball');
    const answer = await request(demo.url, 'GET', '/desktop/update/linux/x86_64/0.2.0');
    expect(answer.body.version).toBe('0.4.0');
    expect((await downloadVerified(answer.body.platforms['linux-x86_64'])).toString()).toBe('tarball');
  });

  it.each([
    ['a current version that is not one', '/desktop/update/linux/x86_64/latest', 400],
    ['a build that does not exist', '/desktop/releases/0.3.0/nothing.deb', 404],
    ['a path outside the releases', '/desktop/releases/0.3.0/..%2F..%2Fkeys%2Fminisign.key', 404],
  ])('refuses %s', async (_name, path, status) => {
    const answer = await request(demo.url, 'GET', path);
    expect(answer.status).toBe(status);
    expect(answer.body.message).toBeTruthy();
  });

  it('refuses a release that is not a semantic version or a platform key', async () => {
    const answer = await request(demo.url, 'POST', '/__control/releases', {
      token: demo.controlSecret,
      body: { version: 'next', files: [{ platform: 'linux', name: '../x', contentBase64: '' }] },
    });
    expect(answer.status).toBe(422);
    expect(answer.body.message).toHaveLength(3);
  });
});

describe('the public key command', () => {
  it('prints the base64 of the public key file, the form the companion is built with', async () => {
    const { stdout } = await run('node', ['src/pubkey.js'], { env: { ...process.env, STARVANE_DEMO_DATA: demo.dataDir } });
    const key = stdout.trim();
    expect(key).toHaveLength(152);
    const text = Buffer.from(key, 'base64').toString('utf8');
    expect(text).toBe(await readFile(join(demo.dataDir, 'keys', 'minisign.pub'), 'utf8'));
    expect(text).toMatch(/^untrusted comment: minisign public key [0-9A-F]{16}\nRW[A-Za-z0-9+/]{54}\n$/);
  });
});
