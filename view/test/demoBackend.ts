// The demo game backend, started in-process on a loopback port for tests that need the real server.
import { mkdtempSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
// @ts-expect-error plain JavaScript module with JSDoc types
import { startServer } from '../../demo-backend/src/server.js';

interface RunningServer {
  url: string;
  port: number;
  controlSecret: string;
  close(): Promise<void>;
}

export interface DemoBackend {
  url: string;
  port: number;
  /** The control interface under /__control/; answers the parsed reply. */
  control<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  /** The REST interface, as the demo pilot signed in; answers the parsed reply. */
  desktop<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  /** Stops the server; `resume` starts a fresh one on the same port. */
  stop(): Promise<void>;
  resume(): Promise<void>;
  close(): Promise<void>;
}

export const DEMO_PLAYER_ID = 4217;
const DEMO_EMAIL = 'pilot@starvane.example';
const DEMO_CODE = 'DEMO-2026';

function ask<T>(url: string, method: string, authorization: string | undefined, body?: unknown): Promise<T> {
  return new Promise((resolve, reject) => {
    const text = body === undefined ? undefined : JSON.stringify(body);
    const outgoing = request(
      url,
      {
        method,
        headers: {
          ...(authorization === undefined ? {} : { authorization }),
          ...(text === undefined ? {} : { 'content-type': 'application/json' }),
        },
      },
      (response) => {
        let reply = '';
        response.setEncoding('utf8');
        response.on('data', (chunk: string) => (reply += chunk));
        response.on('end', () => {
          if ((response.statusCode ?? 500) >= 300) reject(new Error(`${method} ${url}: ${reply}`));
          else resolve((reply ? JSON.parse(reply) : undefined) as T);
        });
      },
    );
    outgoing.on('error', reject);
    outgoing.end(text);
  });
}

export async function startDemoBackend(): Promise<DemoBackend> {
  const dataDir = mkdtempSync(join(tmpdir(), 'sv-view-demo-'));
  let server = (await startServer({ port: 0, dataDir })) as RunningServer;
  const port = server.port;
  let running = true;
  let token: string | undefined;
  const stop = async () => {
    if (!running) return;
    running = false;
    await server.close();
  };
  const resume = async () => {
    server = (await startServer({ port, dataDir })) as RunningServer;
    running = true;
  };
  return {
    url: server.url,
    port,
    // Node's own client: the page's fetch would send an Origin, which the control interface refuses.
    control: (method, path, body) =>
      ask(`${server.url}/__control/${path}`, method, `Bearer ${server.controlSecret}`, body),
    async desktop(method, path, body) {
      token ??= (
        await ask<{ token: string }>(`${server.url}/desktop/login`, 'POST', undefined, {
          email: DEMO_EMAIL,
          code: DEMO_CODE,
        })
      ).token;
      return ask(`${server.url}${path}`, method, `Bearer ${token}`, body);
    },
    stop,
    resume,
    close: async () => {
      await stop();
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}
