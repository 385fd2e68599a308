declare module 'virtual:mirn-doc-sheet' {
  /** The reading view's document and colour rules, for exported files. */
  const sheet: string;
  export default sheet;
  /** The style sheets it was made from, as written. */
  export const sources: string[];
}

declare module 'virtual:mirn-katex-sheet' {
  /** KaTeX's own style sheet. */
  const sheet: string;
  export default sheet;
}

interface ImportMeta {
  glob<T>(pattern: string, options: { query?: string; import?: string; eager: true }): Record<string, T>;
}
