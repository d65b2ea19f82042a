// A TCP relay on the port the companion is built to call, in front of the real backend, keeping
// what the companion sends. It copies bytes and knows no protocol, so HTTP and the live channel's
// WebSocket pass alike; the demo backend forgives what a real one might not (it trims the sign-in
// texts itself), and only the bytes on the wire show what the companion really sent.
import { connect, createServer, type Socket } from 'node:net';

export interface WireTap {
  // Everything the companion has sent so far, over all connections, as text.
  sent: () => string;
  close: () => Promise<void>;
}

export async function startWireTap(listenPort: number, targetPort: number, host = '127.0.0.1'): Promise<WireTap> {
  const chunks: Buffer[] = [];
  const sockets = new Set<Socket>();
  const track = (socket: Socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => socket.destroy());
  };
  const server = createServer((client) => {
    const upstream = connect(targetPort, host);
    track(client);
    track(upstream);
    client.on('data', (chunk: Buffer) => chunks.push(chunk));
    client.pipe(upstream);
    upstream.pipe(client);
    client.on('close', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(listenPort, host, resolve);
  });
  return {
    sent: () => Buffer.concat(chunks).toString('utf8'),
    close: async () => {
      for (const socket of sockets) socket.destroy();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
