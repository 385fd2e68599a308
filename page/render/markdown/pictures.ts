// Pictures as placeholders the enhancement step fills in.

import { DRIVE_PATH } from './addresses';
import { escapeHtml } from './escape';

const IMG_TAG = /<img\b(?:[^>"']|"[^"]*"|'[^']*')*>/gi;

/** Whether an address names a picture Mirn may load (on this computer or inline data). */
export function isLoadablePicture(address: string): boolean {
  if (/^data:/i.test(address)) return /^data:image\/(?:png|jpe?g|gif|webp|avif|bmp);base64,/i.test(address);
  if (/^file:/i.test(address) || DRIVE_PATH.test(address)) return true;
  if (address.trim() === '' || address.startsWith('#') || address.startsWith('//')) return false;
  return !/^[a-z][a-z0-9+.-]*:/i.test(address);
}

export function picturePlaceholder(address: string, alt: string, title: string): string {
  const loadable = isLoadablePicture(address);
  const attrs = loadable
    ? ` class="image-placeholder" data-src="${escapeHtml(address)}" data-alt="${escapeHtml(alt)}"` +
      (title ? ` title="${escapeHtml(title)}"` : '')
    : ` class="image-placeholder remote" data-alt="${escapeHtml(alt)}" title="Pictures from the web are not loaded"`;
  return `<span${attrs}>Picture: ${escapeHtml(alt || 'attachment')}</span>`;
}

export function withPlaceholders(html: string): string {
  return html.replace(IMG_TAG, (tag) => {
    const holder = document.createElement('template');
    holder.innerHTML = tag;
    const img = holder.content.querySelector('img');
    if (!img) return '';
    return picturePlaceholder(
      img.getAttribute('src') ?? '',
      img.getAttribute('alt') ?? '',
      img.getAttribute('title') ?? '',
    );
  });
}
