import { Refusal } from './refusal.js';

/** @typedef {string | number} Id */

/**
 * Reads the members of a JSON request body, collecting every problem so that one 422 reply
 * lists them all. Getters return a placeholder after a problem; `done` throws before the
 * caller can act on one.
 */
export class BodyReader {
  /** @type {Record<string, unknown>} */
  #body;
  /** @type {string[]} */
  #problems = [];

  /** @param {unknown} body */
  constructor(body) {
    if (!isPlainObject(body)) throw new Refusal(422, ['Body must be a JSON object']);
    this.#body = body;
  }

  /** @param {string} name */
  has(name) {
    return Object.hasOwn(this.#body, name);
  }

  /**
   * A number or a non-empty text, as identifiers come.
   * @param {string} name
   * @returns {Id}
   */
  identifier(name) {
    const v = this.#body[name];
    if ((typeof v === 'number' && Number.isFinite(v)) || (typeof v === 'string' && v !== '')) return v;
    this.#problems.push(v === undefined ? `${name} is required` : `${name} must be a number or a text`);
    return '';
  }

  /**
   * @param {string} name
   * @param {number} min
   * @param {number} max
   * @returns {number}
   */
  wholeNumber(name, min, max) {
    const v = this.#body[name];
    if (Number.isInteger(v) && /** @type {number} */ (v) >= min && /** @type {number} */ (v) <= max) {
      return /** @type {number} */ (v);
    }
    this.#problems.push(
      v === undefined ? `${name} is required` : `${name} must be a whole number from ${min} to ${max}`,
    );
    return min;
  }

  /**
   * @param {string} name
   * @returns {number}
   */
  number(name) {
    const v = this.#body[name];
    if (typeof v === 'number' && Number.isFinite(v)) return v;
    this.#problems.push(v === undefined ? `${name} is required` : `${name} must be a number`);
    return 0;
  }

  /**
   * @param {string} name
   * @returns {string}
   */
  text(name) {
    const v = this.#body[name];
    if (typeof v === 'string') return v;
    this.#problems.push(v === undefined ? `${name} is required` : `${name} must be a text`);
    return '';
  }

  /**
   * A text, or a list of texts (as failure messages come).
   * @param {string} name
   * @returns {string | string[]}
   */
  textOrTexts(name) {
    const v = this.#body[name];
    if (typeof v === 'string') return v;
    if (Array.isArray(v) && v.every((x) => typeof x === 'string')) return v;
    this.#problems.push(v === undefined ? `${name} is required` : `${name} must be a text or a list of texts`);
    return '';
  }

  /**
   * @param {string} name
   * @returns {boolean}
   */
  flag(name) {
    const v = this.#body[name];
    if (typeof v === 'boolean') return v;
    this.#problems.push(v === undefined ? `${name} is required` : `${name} must be true or false`);
    return false;
  }

  /**
   * The raw value, for members whose shape the caller checks itself.
   * @param {string} name
   * @returns {unknown}
   */
  raw(name) {
    return this.#body[name];
  }

  /**
   * Records a problem found by the caller.
   * @param {string} problem
   */
  problem(problem) {
    this.#problems.push(problem);
  }

  /** Throws the collected problems as one validation failure. */
  done() {
    if (this.#problems.length > 0) throw new Refusal(422, this.#problems);
  }
}

/**
 * @param {unknown} v
 * @returns {v is Record<string, unknown>}
 */
export function isPlainObject(v) {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
