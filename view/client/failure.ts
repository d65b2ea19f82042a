// Operations fail with a message text; bridge and transport failures are bare values without one.

export function messageOf(reason: unknown): string | undefined {
  if (typeof reason === 'object' && reason !== null && 'message' in reason) {
    const { message } = reason;
    if (typeof message === 'string') return message;
  }
  return undefined;
}

/** The failure's message, or the view's own text when the message is empty or missing. */
export function messageOr(reason: unknown, fallback: string): string {
  return messageOf(reason) || fallback;
}
