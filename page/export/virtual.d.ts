declare module 'virtual:mirn-doc-sheet' {
  /** The reading view's document and colour rules, for exported files. */
  const sheet: string;
  export default sheet;
}

declare module '*?raw' {
  const text: string;
  export default text;
}

interface ImportMeta {
  glob<T>(pattern: string, options: { query?: string; import?: string; eager: true }): Record<string, T>;
}
