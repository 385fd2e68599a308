// The sanitiser, and the shortcut that gives its result for the rules' own
// markup without a second parse.

import DOMPurify from 'dompurify';
import { escapeHtml } from './escape';

const PREFIX = 'user-content-';

// The sanitiser drops these MathML and SVG names together with everything
// inside them; outside a formula or a drawing (both of which never get here
// as elements) they are unknown HTML elements, so an unclosed one would take
// the rest of the document with it. Only the tag goes; its content stays.
const KEEP_CONTENT_OF = new Set([
  'annotation-xml',
  'desc',
  'foreignobject',
  'mi',
  'mn',
  'mo',
  'ms',
  'mtext',
  'selectedcontent',
]);
// The sanitiser's own list of names whose content goes with them, less those.
const FORBID_CONTENTS = [
  'annotation-xml',
  'audio',
  'colgroup',
  'desc',
  'foreignobject',
  'head',
  'iframe',
  'math',
  'mi',
  'mn',
  'mo',
  'ms',
  'mtext',
  'noembed',
  'noframes',
  'noscript',
  'plaintext',
  'script',
  'selectedcontent',
  'style',
  'svg',
  'template',
  'thead',
  'title',
  'video',
  'xmp',
].filter((name) => !KEEP_CONTENT_OF.has(name));

const SANITIZE_CONFIG = {
  USE_PROFILES: { html: true },
  FORBID_CONTENTS,
  FORBID_TAGS: [
    'img',
    'iframe',
    'style',
    'form',
    'input',
    'video',
    'audio',
    'source',
    'object',
    'embed',
    'link',
    'meta',
    'svg',
    'math',
  ],
  FORBID_ATTR: ['style', 'srcset'],
  SANITIZE_NAMED_PROPS: true,
};

// Ids get the prefix, so in-document links must follow them.
function prefixedHref(href: string): string {
  return href.length > 1 && href.startsWith('#') && !href.startsWith('#' + PREFIX)
    ? '#' + PREFIX + href.slice(1)
    : href;
}

function followPrefixedIds(node: Element): void {
  const href = node.getAttribute('href');
  if (href && prefixedHref(href) !== href) node.setAttribute('href', prefixedHref(href));
}

let purifier: ReturnType<typeof DOMPurify> | undefined;

// Configured once: a configuration handed to every call is parsed anew each time.
function sanitizer(): ReturnType<typeof DOMPurify> {
  if (!purifier) {
    purifier = DOMPurify(window);
    purifier.setConfig(SANITIZE_CONFIG);
    purifier.addHook('afterSanitizeAttributes', followPrefixedIds);
  }
  return purifier;
}

export function sanitize(html: string): string {
  return sanitizer().sanitize(html);
}

/** The id the sanitiser leaves on an element given this one, or null when it removes it. */
export function sanitizedId(id: string): string | null {
  const value = id.startsWith(PREFIX) ? id : PREFIX + id;
  return sanitizer().isValidAttribute('h1', 'id', value) ? value : null;
}

// Every element the Markdown rules make (without raw HTML); all of them are
// kept by the sanitiser as they are, only their attributes are looked at.
const RULE_TAGS = new Set([
  'a',
  'blockquote',
  'br',
  'code',
  'del',
  'div',
  'em',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'hr',
  'li',
  'mark',
  'ol',
  'p',
  'pre',
  's',
  'section',
  'span',
  'strong',
  'sup',
  'table',
  'tbody',
  'td',
  'th',
  'thead',
  'tr',
  'ul',
]);

const START_TAG = /<([a-z][a-z0-9]*)((?:\s[^>]*)?)>/g;
const ATTRIBUTE = /\s+([^\s"'>/=]+)(?:="([^"]*)")?/g;
// A pre whose text starts with a second line break: the sanitiser's extra
// parse drops it, this one would keep it.
const PRE_BREAKS = /<pre\b[^>]*>(?:\r\n?|\n)(?:\r\n?|\n)/;
const ENTITY = /&(?:amp|lt|gt|quot);/g;
const ENTITIES: Record<string, string> = { '&amp;': '&', '&lt;': '<', '&gt;': '>', '&quot;': '"' };

/**
 * The Markdown rules' HTML with its attributes changed as the sanitiser
 * would change them, or null when it holds anything the shortcut does not
 * cover. The rules write every tag alike: a known name, lower-case attribute
 * names, values in double quotes with `&<>"` escaped and nothing else, and no
 * `<` in text; so the attributes are read from the text exactly as a parse
 * would give them.
 */
export function cleanMarkup(html: string): string | null {
  if (PRE_BREAKS.test(html)) return null;
  const check = sanitizer();
  let unknown = false;
  const out = html.replace(START_TAG, (tag, name: string, rest: string) => {
    if (!RULE_TAGS.has(name)) unknown = true;
    if (unknown || rest.trim() === '' || rest.trim() === '/') return tag;
    // As parsed: the first of a repeated name counts.
    const attributes: [string, string][] = [];
    for (const [, attribute, value = ''] of rest.matchAll(ATTRIBUTE)) {
      if (!attributes.some(([n]) => n === attribute))
        attributes.push([attribute, value.replace(ENTITY, (e) => ENTITIES[e])]);
    }
    // As the sanitiser goes through an element's attributes: last first,
    // values trimmed, ids prefixed (and so moved to the end), each value
    // checked by its own rules.
    for (let i = attributes.length - 1; i >= 0; i--) {
      const [attribute, given] = attributes[i];
      let value = attribute === 'value' ? given : given.trim();
      if ((attribute === 'id' || attribute === 'name') && !value.startsWith(PREFIX)) {
        attributes.splice(i, 1);
        value = PREFIX + value;
        if (check.isValidAttribute(name, attribute, value)) attributes.push([attribute, value]);
      } else if (!check.isValidAttribute(name, attribute, value)) {
        attributes.splice(i, 1);
      } else {
        attributes[i][1] = value;
      }
    }
    const href = attributes.find(([n]) => n === 'href');
    if (href) href[1] = prefixedHref(href[1]);
    return `<${name}${attributes.map(([n, v]) => ` ${n}="${escapeHtml(v)}"`).join('')}>`;
  });
  return unknown ? null : out;
}
