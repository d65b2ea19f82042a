/**
 * A request the server turns down on purpose: an HTTP status and the `message` the client shows.
 * A list of texts is used for validation, so one reply can name every faulty member.
 */
export class Refusal extends Error {
  /**
   * @param {number} status
   * @param {string | string[]} message
   */
  constructor(status, message) {
    super(Array.isArray(message) ? message.join(', ') : message);
    this.name = 'Refusal';
    this.status = status;
    /** @type {string | string[]} */
    this.reply = message;
  }
}
