import { createHash, randomBytes, timingSafeEqual } from 'node:crypto';

/**
 * Device tokens handed out at login. Only a digest of each token is kept, so a dump of the
 * server's memory or of the control interface never shows one that still works.
 */
export class TokenStore {
  /** @type {Map<string, string>} token digest to the account's e-mail */
  #byDigest = new Map();

  /**
   * @param {string} email
   * @returns {string} the new token
   */
  issue(email) {
    const token = randomBytes(32).toString('base64url');
    this.#byDigest.set(digest(token), email);
    return token;
  }

  /**
   * @param {string} token
   * @returns {string | undefined} the account's e-mail while the token is valid
   */
  lookup(token) {
    return this.#byDigest.get(digest(token));
  }

  /**
   * @param {string} token
   * @returns {boolean} whether it was valid
   */
  revoke(token) {
    return this.#byDigest.delete(digest(token));
  }

  /**
   * @param {string} email
   * @returns {number} how many were revoked
   */
  revokeAllOf(email) {
    let n = 0;
    for (const [d, owner] of this.#byDigest) {
      if (owner === email) {
        this.#byDigest.delete(d);
        n++;
      }
    }
    return n;
  }

  /** @param {string} email */
  countOf(email) {
    let n = 0;
    for (const owner of this.#byDigest.values()) if (owner === email) n++;
    return n;
  }
}

/** @param {string} token */
function digest(token) {
  return createHash('sha256').update(token).digest('hex');
}

/**
 * Compares secrets without leaking through timing how much of a guess was right.
 * @param {string} given
 * @param {string} expected
 */
export function sameSecret(given, expected) {
  const a = createHash('sha256').update(given).digest();
  const b = createHash('sha256').update(expected).digest();
  return timingSafeEqual(a, b);
}
