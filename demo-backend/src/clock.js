/**
 * The one source of "now" for the whole server. Game rules, the ticker and the control
 * interface all read it, so a test can move time forward (or hold it still) instead of waiting.
 */
export class Clock {
  /** Offset added to the wall clock while running. */
  #offsetMs = 0;
  /** @type {number | null} the held instant while frozen */
  #frozenAt = null;

  /** @param {{ frozenAt?: number }} [options] */
  constructor(options = {}) {
    if (options.frozenAt !== undefined) this.#frozenAt = options.frozenAt;
  }

  /** @returns {number} epoch milliseconds */
  now() {
    return this.#frozenAt ?? Date.now() + this.#offsetMs;
  }

  get frozen() {
    return this.#frozenAt !== null;
  }

  /** @param {number} ms */
  advance(ms) {
    if (this.#frozenAt !== null) this.#frozenAt += ms;
    else this.#offsetMs += ms;
  }

  /** @param {number} instantMs */
  set(instantMs) {
    if (this.#frozenAt !== null) this.#frozenAt = instantMs;
    else this.#offsetMs = instantMs - Date.now();
  }

  /** Stops time at the current instant; `resume` lets it flow again from there. */
  freeze() {
    this.#frozenAt = this.now();
  }

  resume() {
    if (this.#frozenAt === null) return;
    this.#offsetMs = this.#frozenAt - Date.now();
    this.#frozenAt = null;
  }
}
