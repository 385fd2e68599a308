declare module '*.css';

// The CommonMark examples, as their package exports them (tests only).
declare module 'commonmark-spec' {
  const examples: { text: string; tests: { markdown: string; html: string; section: string; number: number }[] };
  export default examples;
}

// A file's text, as the build's `?raw` suffix gives it (browser tests).
declare module '*?raw' {
  const text: string;
  export default text;
}
