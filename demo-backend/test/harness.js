import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { DEMO_CODE, DEMO_EMAIL } from '../src/catalogue.js';
import { Clock } from '../src/clock.js';
import { startServer } from '../src/server.js';

export const START = Date.parse('2026-03-01T12:00:00Z');

/**
 * @typedef {object} Answer
 * @property {number} status
 * @property {any} body parsed JSON, or the raw text when it is not JSON
 * @property {string} text
 * @property {Headers} headers
 */

/**
 * A demo server on a free loopback port with a frozen clock and its own data folder, plus a
 * signed-in client.
 */
export async function startDemo() {
  const dataDir = await mkdtemp(join(tmpdir(), 'starvane-demo-'));
  const server = await startServer({ port: 0, dataDir, clock: new Clock({ frozenAt: START }) });
  const token = await login(server.url);
  /**
   * A REST call as the signed-in companion.
   * @param {string} method
   * @param {string} path
   * @param {unknown} [body]
   */
  const api = (method, path, body) => request(server.url, method, path, { body, token });
  /**
   * A control call that must succeed; gives its reply.
   * @param {string} method
   * @param {string} path below /__control/
   * @param {unknown} [body]
   * @returns {Promise<any>}
   */
  const control = async (method, path, body) => {
    const answer = await request(server.url, method, `/__control/${path}`, { body, token: server.controlSecret });
    if (answer.status !== 200) throw new Error(`control ${path}: ${answer.status} ${answer.text}`);
    return answer.body;
  };
  return {
    ...server,
    dataDir,
    token,
    api,
    control,
    async close() {
      await server.close();
      await rm(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * @param {string} url
 * @param {string} [email]
 * @param {string} [code]
 * @returns {Promise<string>}
 */
export async function login(url, email = DEMO_EMAIL, code = DEMO_CODE) {
  const answer = await request(url, 'POST', '/desktop/login', { body: { email, code } });
  if (answer.status !== 200) throw new Error(`login: ${answer.status} ${answer.text}`);
  return answer.body.token;
}

/**
 * @param {string} url
 * @param {string} method
 * @param {string} path
 * @param {{ body?: unknown, raw?: string, token?: string, headers?: Record<string, string> }} [options]
 * @returns {Promise<Answer>}
 */
export async function request(url, method, path, options = {}) {
  /** @type {Record<string, string>} */
  const headers = { ...options.headers };
  if (options.token) headers['Authorization'] = `Bearer ${options.token}`;
  let body;
  if (options.raw !== undefined) body = options.raw;
  else if (options.body !== undefined) body = JSON.stringify(options.body);
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const res = await fetch(url + path, { method, headers, body });
  const text = await res.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    parsed = text;
  }
  return { status: res.status, body: parsed, text, headers: res.headers };
}
