import { Refusal } from './refusal.js';

/**
 * @typedef {object} Fault
 * @property {string} operation an operation name, or "*" for every one
 * @property {number | null} status answer this status instead of running the operation
 * @property {number} delayMs wait this long (real time) before answering
 * @property {string | null} body answer this raw text (not JSON) instead of the operation's reply
 * @property {string | string[] | null} message the JSON `message` that goes with `status`
 * @property {number | null} bodyBytes answer a body of this many bytes (a JSON list holding one
 *   long text), sent in pieces without a declared length
 * @property {'stall' | 'stream' | null} neverEnds answer a body that never ends: a first piece and
 *   then nothing ("stall"), or pieces without end ("stream"), until the client goes away
 * @property {number} times how many more calls it applies to
 */

export const MAX_FAULT_BODY = 1024 * 1024 * 1024;

/**
 * Misbehaviour that tests ask for: the next N calls of an operation answer a chosen status,
 * arrive late, carry a body that is not JSON, a huge body, or one that never ends.
 */
export class FaultBook {
  /** @type {Fault[]} */
  #faults = [];

  /** @param {Fault} fault */
  add(fault) {
    this.#faults.push(fault);
  }

  /**
   * Uses up one call of the first fault that applies to the operation.
   * @param {string} operation
   * @returns {Fault | undefined}
   */
  take(operation) {
    const i = this.#faults.findIndex((f) => f.operation === operation || f.operation === '*');
    if (i < 0) return undefined;
    const fault = /** @type {Fault} */ (this.#faults[i]);
    fault.times--;
    if (fault.times <= 0) this.#faults.splice(i, 1);
    return { ...fault };
  }

  list() {
    return this.#faults.map((f) => ({ ...f }));
  }

  clear() {
    this.#faults = [];
  }
}

/**
 * @param {import('./body-reader.js').BodyReader} r
 * @param {readonly string[]} operations names a fault may target
 * @returns {Fault}
 */
export function readFault(r, operations) {
  const operation = r.text('operation');
  const status = r.has('status') ? r.wholeNumber('status', 200, 599) : null;
  const delayMs = r.has('delayMs') ? r.wholeNumber('delayMs', 0, 600_000) : 0;
  const body = r.has('body') ? r.text('body') : null;
  const message = r.has('message') ? r.textOrTexts('message') : null;
  const bodyBytes = r.has('bodyBytes') ? r.wholeNumber('bodyBytes', 4, MAX_FAULT_BODY) : null;
  const neverEnds = r.has('neverEnds') ? r.text('neverEnds') : null;
  const times = r.has('times') ? r.wholeNumber('times', 1, 1_000_000) : 1;
  if (neverEnds !== null && neverEnds !== 'stall' && neverEnds !== 'stream') {
    r.problem('neverEnds must be "stall" or "stream"');
  }
  if ([body, bodyBytes, neverEnds].filter((v) => v !== null).length > 1) {
    r.problem('give only one of body, bodyBytes and neverEnds');
  }
  r.done();
  if (operation !== '*' && !operations.includes(operation)) {
    throw new Refusal(422, [`operation must be "*" or one of ${operations.join(', ')}`]);
  }
  if (status === null && body === null && bodyBytes === null && neverEnds === null && delayMs === 0) {
    throw new Refusal(422, ['give at least one of status, body, bodyBytes, neverEnds or delayMs']);
  }
  return {
    operation,
    status,
    delayMs,
    body,
    message,
    bodyBytes,
    neverEnds: /** @type {'stall' | 'stream' | null} */ (neverEnds),
    times,
  };
}
