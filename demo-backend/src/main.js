import { DEMO_CODE, DEMO_EMAIL } from './catalogue.js';
import { DEFAULT_DATA_DIR, DEFAULT_PORT, startServer } from './server.js';

const portText = process.env['PORT'] ?? String(DEFAULT_PORT);
if (!/^\d{1,5}$/.test(portText) || Number(portText) > 65535) {
  console.error(`demo-backend: PORT must be a port number from 0 to 65535, not ${JSON.stringify(portText)}`);
  process.exit(2);
}

try {
  const server = await startServer({
    port: Number(portText),
    dataDir: process.env['STARVANE_DEMO_DATA'] || DEFAULT_DATA_DIR,
    log: process.env['DEMO_LOG'] === '1',
  });
  let publicKey = '(unavailable: see the message above)';
  try {
    publicKey = await server.signer.publicKeyBase64();
  } catch {
    // Already reported at start-up; the game runs without updates.
  }
  console.log('Starvane demo backend');
  console.log(`  base URL:        ${server.url}`);
  console.log(`  e-mail:          ${DEMO_EMAIL}`);
  console.log(`  Companion Code:  ${DEMO_CODE}`);
  console.log(`  update key:      ${publicKey}`);
  // The path, not the secret: this output often ends up in logs that others can read.
  console.log(`  control secret:  ${server.controlSecretFile} (tests and tools only)`);
  console.log(`listening on ${server.url}`);

  const stop = () => {
    server.close().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.once('SIGINT', stop);
  process.once('SIGTERM', stop);
} catch (err) {
  console.error(`demo-backend: cannot start: ${err instanceof Error ? err.message : err}`);
  process.exit(1);
}
