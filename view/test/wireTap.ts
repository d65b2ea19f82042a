// A loopback relay that passes every connection on to a target port and keeps the first line of
// what each client sent, so tests see the exact request a client put on the wire.
import { type Server, type Socket, connect, createServer } from 'node:net';

export interface WireTap {
  url: string;
  /** The request lines, one per connection, in the order the connections came. */
  readonly requestLines: string[];
  close(): Promise<void>;
}

export async function startWireTap(targetPort: number): Promise<WireTap> {
  const requestLines: string[] = [];
  const open = new Set<Socket>();
  const server: Server = createServer((client) => {
    const upstream = connect(targetPort, '127.0.0.1');
    for (const socket of [client, upstream]) {
      open.add(socket);
      socket.on('close', () => open.delete(socket));
      socket.on('error', () => undefined);
    }
    client.once('data', (chunk: Buffer) => {
      requestLines.push(chunk.toString('latin1').split('\r\n')[0] ?? '');
    });
    client.pipe(upstream).pipe(client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}`,
    requestLines,
    close: () =>
      new Promise<void>((resolve) => {
        for (const socket of open) socket.destroy();
        server.close(() => resolve());
      }),
  };
}
