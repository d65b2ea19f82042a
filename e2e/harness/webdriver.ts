// Just enough of the WebDriver protocol to drive the companion's web view.
export class WebDriverError extends Error {}

export class WebDriverSession {
  private constructor(
    private readonly base: string,
    readonly id: string,
  ) {}

  // The driver waits forever on a target that never answers, so the client sets the limit.
  // `capabilities` are the driver's own (alwaysMatch).
  static async create(port: number, timeoutMs = 60_000, capabilities: Record<string, unknown> = {}): Promise<WebDriverSession> {
    const base = `http://127.0.0.1:${port}`;
    const deadline = Date.now() + timeoutMs;
    let last: unknown;
    while (Date.now() < deadline) {
      try {
        // One attempt may take the whole time on a busy machine; a second one would then be
        // refused as one session too many.
        const reply = await send(base, 'POST', '/session', { capabilities: { alwaysMatch: capabilities } }, Math.max(1000, deadline - Date.now()));
        const id = (reply as { sessionId?: string }).sessionId;
        if (id) return new WebDriverSession(base, id);
      } catch (error) {
        last = error;
      }
      await new Promise((r) => setTimeout(r, 250));
    }
    throw new WebDriverError(`no WebDriver session: ${String(last)}`);
  }

  command(method: string, path: string, body?: unknown, timeoutMs = 30_000): Promise<unknown> {
    return send(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.command('POST', '/execute/sync', { script, args }) as Promise<T>;
  }

  // `script` is the body of an async function; its result is returned.
  run<T>(script: string, ...args: unknown[]): Promise<T> {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${script} })(...Array.prototype.slice.call(arguments, 0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error && error.message || error) }));`;
    return (this.command('POST', '/execute/async', { script: wrapped, args }) as Promise<{ value?: T; error?: string }>).then(
      (result) => {
        if (result.error !== undefined) throw new WebDriverError(result.error);
        return result.value as T;
      },
    );
  }

  // Resolves once the page has drawn two more frames: what it changed is on screen.
  async nextFrames(): Promise<void> {
    await this.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));');
  }

  navigate(url: string): Promise<unknown> {
    return this.command('POST', '/url', { url });
  }

  async screenshot(): Promise<Buffer> {
    return Buffer.from((await this.command('GET', '/screenshot')) as string, 'base64');
  }

  async delete(): Promise<void> {
    await send(this.base, 'DELETE', `/session/${this.id}`, undefined, 5000).catch(() => undefined);
  }
}

async function send(base: string, method: string, path: string, body: unknown, timeoutMs: number): Promise<unknown> {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(timeoutMs),
  });
  const reply = (await response.json()) as { value: unknown };
  if (!response.ok) {
    const value = reply.value as { error?: string; message?: string };
    throw new WebDriverError(`${value.error ?? response.status}: ${value.message ?? ''}`);
  }
  return reply.value;
}
