// Prints the update public key, in the form a companion build takes as STARVANE_UPDATE_PUBKEY
// (base64 of the minisign public key file's text), making the key pair first when there is none.
import { join } from 'node:path';
import { DEFAULT_DATA_DIR } from './server.js';
import { Signer } from './signer.js';

const dataDir = process.env['STARVANE_DEMO_DATA'] || DEFAULT_DATA_DIR;
try {
  process.stdout.write(`${await new Signer(join(dataDir, 'keys')).publicKeyBase64()}\n`);
} catch (err) {
  console.error(`demo-backend: ${err instanceof Error ? err.message : err}`);
  process.exit(1);
}
