// The demo game backend, in-process, on the port the test build of the companion talks to.
import { startServer } from '../../demo-backend/src/server.js';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// The test build is configured with this backend URL (scripts/test.sh).
export const backendPort = Number(process.env.STARVANE_TEST_BACKEND_PORT ?? 18787);
export const demoAccount = { email: 'pilot@starvane.example', code: 'DEMO-2026' };

export interface Backend {
  url: string;
  port: number;
  // The control interface under /__control/ (demo-backend/README.md).
  control<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  close: () => Promise<void>;
}

// `port` 0 picks a free one, for a test that puts something between the companion and the backend.
// `dataDir` holds the signing keys and the releases (demo-backend/README.md).
export async function startBackend(port = backendPort, dataDir = mkdtempSync(join(tmpdir(), 'sv-demo-'))): Promise<Backend> {
  const server = await startServer({ port, dataDir });
  const url: string = server.url;
  const secret: string = server.controlSecret;
  return {
    url,
    port: server.port,
    control: async (method, path, body) => {
      const response = await fetch(`${url}/__control/${path}`, {
        method,
        headers: {
          authorization: `Bearer ${secret}`,
          ...(body === undefined ? {} : { 'content-type': 'application/json' }),
        },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status} ${text}`);
      return (text ? JSON.parse(text) : undefined) as never;
    },
    close: () => server.close(),
  };
}
