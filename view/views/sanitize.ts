// Event descriptions are markup from the server. Only inline formatting and web links survive;
// scripts, handlers, styles, classes and every other active part are dropped.
import createDOMPurify, { type Config, type DOMPurify } from 'dompurify';

const CONFIG: Config = {
  ALLOWED_TAGS: ['b', 'strong', 'i', 'em', 'br', 'span', 'a'],
  ALLOWED_ATTR: ['href', 'title'],
  // Absolute web and mail links only: a relative link would resolve against the companion's own
  // origin, and anything else could run code or leave through an unknown handler.
  ALLOWED_URI_REGEXP: /^(?:https?|mailto):/i,
  // data-* would let a server mark its text as a window drag region.
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
};

let purifier: DOMPurify | null = null;

const MAIL_FIELDS = new Set(['subject', 'body']);

/**
 * A mail link may only prefill a message: headers such as `attach`, `cc` or `bcc` would have the
 * mail program attach a local file or copy someone in. Names count as written, never decoded.
 */
export function mailLinkWithoutExtras(href: string): string {
  if (!/^mailto:/i.test(href)) return href;
  const [withoutFragment = ''] = href.split('#', 1);
  const queryAt = withoutFragment.indexOf('?');
  if (queryAt < 0) return withoutFragment;
  const seen = new Set<string>();
  const kept = withoutFragment
    .slice(queryAt + 1)
    .split('&')
    .filter((field) => {
      const name = field.split('=', 1)[0]?.toLowerCase() ?? '';
      if (!MAIL_FIELDS.has(name) || seen.has(name)) return false;
      seen.add(name);
      return true;
    });
  const address = withoutFragment.slice(0, queryAt);
  return kept.length > 0 ? `${address}?${kept.join('&')}` : address;
}

function instance(): DOMPurify {
  if (purifier) return purifier;
  // An instance of our own, so the link hook cannot leak into anyone else's sanitising.
  purifier = createDOMPurify(window);
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'A' || !node.hasAttribute('href')) return;
    node.setAttribute('href', mailLinkWithoutExtras(node.getAttribute('href') ?? ''));
    // Links leave for the default browser; the companion's window never navigates away.
    node.setAttribute('target', '_blank');
    node.setAttribute('rel', 'noopener noreferrer');
  });
  return purifier;
}

/** The description as markup that is safe to place in the page. */
export function sanitizeDescription(markup: string): string {
  return instance().sanitize(String(markup ?? ''), CONFIG);
}
