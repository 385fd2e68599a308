declare module '*.css';

// The CommonMark examples, as their package exports them (tests only).
declare module 'commonmark-spec' {
  const examples: { text: string; tests: { markdown: string; html: string; section: string; number: number }[] };
  export default examples;
}
