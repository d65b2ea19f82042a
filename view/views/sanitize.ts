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

function instance(): DOMPurify {
  if (purifier) return purifier;
  // An instance of our own, so the link hook cannot leak into anyone else's sanitising.
  purifier = createDOMPurify(window);
  purifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName !== 'A' || !node.hasAttribute('href')) return;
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
