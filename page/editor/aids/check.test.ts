import { describe, expect, it } from 'vitest';
import {
  checkText,
  ignoreHereKey,
  ignoreKey,
  keepCapital,
  maskText,
  parsePatterns,
  quotationRanges,
  sentenceRhythm,
  type CheckId,
  type Finding,
} from './check';

const only = (id: CheckId) =>
  Object.fromEntries(
    ['filler', 'redundancy', 'cliche', 'complex', 'long', 'passive', 'adverb', 'repeated', 'pattern'].map((c) => [
      c,
      c === id,
    ]),
  );

// Findings as [check, marked text, suggestion, the text after the edit].
function brief(text: string, findings: Finding[]) {
  return findings.map((f) => {
    const row: (string | undefined)[] = [f.check, f.text];
    if (f.suggestion !== undefined) {
      row.push(f.suggestion, text.slice(0, f.edit!.from) + f.edit!.insert + text.slice(f.edit!.to));
    }
    return row;
  });
}
const run = (text: string, id: CheckId, patterns = '') => brief(text, checkText(text, { checks: only(id), patterns }));

describe('each check', () => {
  it.each<[CheckId, string, (string | undefined)[][]]>([
    ['filler', 'It was very good.', [['filler', 'very', '', 'It was good.']]],
    ['filler', 'Just do it.', [['filler', 'Just', '', 'do it.']]],
    ['filler', 'It is good, really.', [['filler', 'really', '', 'It is good,.']]],
    ['filler', 'It is, in\n  fact, done.', [['filler', 'in\n  fact', '', 'It is,, done.']]],
    ['filler', 'A just-in-time plan, veryfine, readjust.', []],
    ['redundancy', 'The end result was fine.', [['redundancy', 'end result', 'result', 'The result was fine.']]],
    ['redundancy', 'End result: none.', [['redundancy', 'End result', 'Result', 'Result: none.']]],
    ['redundancy', 'Pin number here.', [['redundancy', 'Pin number', 'PIN', 'PIN here.']]],
    ['redundancy', 'At this point in time we stop.', [['redundancy', 'At this point in time', 'Now', 'Now we stop.']]],
    ['cliche', 'At the end of the day, it works.', [['cliche', 'At the end of the day']]],
    [
      'cliche',
      'A win-win and a game-changer.',
      [
        ['cliche', 'win-win'],
        ['cliche', 'game-changer'],
      ],
    ],
    [
      'complex',
      'We utilise tools in order to win.',
      [
        ['complex', 'utilise', 'use', 'We use tools in order to win.'],
        ['complex', 'in order to', 'to', 'We utilise tools to win.'],
      ],
    ],
    ['complex', 'Purchase it.', [['complex', 'Purchase', 'Buy', 'Buy it.']]],
    ['passive', 'The cake was taken away.', [['passive', 'was taken']]],
    ['passive', 'She was tired.', []],
    ['passive', 'It is being built.', [['passive', 'is being built']]],
    ['passive', 'It was not quickly finished.', [['passive', 'was not quickly finished']]],
    ['passive', 'It was red and they got married.', []],
    ['passive', 'It is bed time; it was fed.', [['passive', 'was fed']]],
    [
      'adverb',
      'He ran quickly and slowly.',
      [
        ['adverb', 'quickly'],
        ['adverb', 'slowly'],
      ],
    ],
    ['adverb', 'Only a family reply; really fly.', []],
    ['adverb', 'ly is not one.', []],
    ['repeated', 'It was the the end.', [['repeated', 'the', '', 'It was the end.']]],
    ['repeated', 'We had had enough, 2 2 times.', []],
    [
      'repeated',
      'The\nthe line and Go go.',
      [
        ['repeated', 'the', '', 'The line and Go go.'],
        ['repeated', 'go', '', 'The\nthe line and Go.'],
      ],
    ],
    [
      'repeated',
      'a a a',
      [
        ['repeated', 'a', '', 'a a'],
        ['repeated', 'a', '', 'a a'],
      ],
    ],
    ['pattern', 'It is what it is, see.', []],
  ])('%s: %j', (id, text, expected) => expect(run(text, id)).toEqual(expected));

  it('gives the messages', () => {
    const text = 'The end result was already taken by the the  in  fact plan. Utilise quickly.';
    const messages = checkText(text, { patterns: 'plan -> scheme' }).map((f) => [f.check, f.message]);
    expect(messages).toEqual([
      ['redundancy', '“end result” says it twice. “result” is enough.'],
      ['passive', '“was already taken” may be passive voice. Who is doing it?'],
      ['repeated', '“the” twice in a row.'],
      ['filler', '“in fact” is a filler. The sentence is likely stronger without it.'],
      ['pattern', '“plan” is one of your patterns. Try “scheme”.'],
      ['complex', '“Utilise” has a plainer word: “Use”.'],
      ['adverb', '“quickly” is an adverb. A stronger verb may say it better.'],
    ]);
  });

  it('marks a sentence of more than 30 words, counting numbers as one word', () => {
    const thirty = Array.from({ length: 30 }, (_, i) => `W${i}`).join(' ');
    expect(run(`${thirty}.`, 'long')).toEqual([]);
    const long = `${thirty} 3.14.`;
    const found = checkText(`Short one. ${long}`, { checks: only('long') });
    expect(found).toEqual([
      {
        check: 'long',
        from: 11,
        to: 11 + long.length,
        text: long,
        message: 'A long sentence: 31 words. Consider splitting it.',
      },
    ]);
    // Headings and table rows are no sentences.
    expect(run(`# ${thirty} more`, 'long')).toEqual([]);
    expect(run(`| ${thirty} more |`, 'long')).toEqual([]);
  });
});

describe('overlaps and order', () => {
  it('reports end result and very unique as redundancies, without very as a filler', () => {
    const text = 'The end result was very unique.';
    expect(brief(text, checkText(text))).toEqual([
      ['redundancy', 'end result', 'result', 'The result was very unique.'],
      ['redundancy', 'very unique', 'unique', 'The end result was unique.'],
    ]);
  });

  it('hides a pattern behind a built-in finding of the same range, and keeps long sentences', () => {
    const text = 'It was very good.';
    expect(checkText(text, { patterns: 'very' }).map((f) => f.check)).toEqual(['filler']);
    const long = `${'very '.repeat(31)}end.`;
    const checks = checkText(long).map((f) => f.check);
    expect(checks[0]).toBe('long');
    expect(checks.filter((c) => c === 'filler')).toHaveLength(31);
  });

  it('sorts by start, longer first', () => {
    const found = checkText('Needless to say, it was just done.');
    expect(found.map((f) => [f.check, f.from, f.to])).toEqual([
      ['filler', 0, 15],
      ['filler', 24, 28],
    ]);
    const both = checkText('So it was truly done in order to win.', { patterns: 'in order' });
    expect(both.map((f) => [f.check, f.text])).toEqual([
      ['passive', 'was truly done'],
      ['complex', 'in order to'],
    ]);
  });
});

describe('only prose is judged', () => {
  it.each([
    ['```\nvery very\n```\nok', 'code block'],
    ['~~~~\nvery\n~~~\nstill code', 'unclosed tilde fence'],
    ['---\ntitle: very\n---\nok', 'front matter'],
    ['Use `very` here.', 'inline code'],
    ['See [a site](https://very.example/very) now.', 'link address'],
    ['![very good picture](very.png)', 'picture'],
    ['Go to https://example.com/very or www.very.org now.', 'web address'],
    ['Mail very.much@example.com today.', 'e-mail address'],
    ['<span title="very">x</span>', 'HTML tag'],
    ['[very]: https://x.org', 'reference definition'],
    ['A [link][very] here.', 'reference label'],
    ['> [!very] note', 'callout marker'],
  ])('%j (%s) has no findings', (text) => {
    expect(checkText(text).map((f) => f.text)).toEqual([]);
  });

  it('keeps words joined by underscores and reads emphasis through its marks', () => {
    expect(maskText('**very** snake_case __x__ ==hi== a|b ~~s~~')).toBe('  very   snake_case   x     hi   a b   s  ');
    expect(checkText('**very** good').map((f) => f.text)).toEqual(['very']);
  });

  it('judges front matter only at the start of the document', () => {
    expect(checkText('---\nvery\n---\n', { atStart: false }).map((f) => f.text)).toEqual(['very']);
  });

  it('leaves quotations alone unless asked', () => {
    const text = 'He said “it is very good” and "just go".\n> quite so\nreally';
    expect(checkText(text).map((f) => f.text)).toEqual(['really']);
    expect(checkText(text, { quotations: true }).map((f) => f.text)).toEqual(['very', 'just', 'quite', 'really']);
    expect(quotationRanges('a “b').map(([f, t]) => [f, t])).toEqual([[2, 4]]);
    expect(quotationRanges('"a\n\nb" "c"')).toEqual([[5, 8]]);
  });

  it('does not hang on text built to trip patterns', () => {
    const started = performance.now();
    checkText('x'.repeat(1 << 20));
    checkText('['.repeat(100_000) + ']('.repeat(50_000));
    checkText('a@'.repeat(100_000) + '`'.repeat(3000));
    checkText('<!--'.repeat(50_000) + '<a'.repeat(50_000));
    checkText('very '.repeat(20_000), { patterns: '(a+)+$\n\n(x+x+)+y\n' });
    checkText('\ud800 lone \udfff surrogates and very 👍🏽 emoji, שלום very');
    expect(performance.now() - started).toBeLessThan(5000);
  });
});

describe('user patterns', () => {
  it.each([
    ['plan', [{ phrase: 'plan' }]],
    [
      '  # a comment\n\nplan ->  scheme \nfoo=>bar\nbaz → qux\na -> b -> c',
      [
        { phrase: 'plan', suggestion: 'scheme' },
        { phrase: 'foo', suggestion: 'bar' },
        { phrase: 'baz', suggestion: 'qux' },
        { phrase: 'a', suggestion: 'b -> c' },
      ],
    ],
    ['-> orphan\nend ->', [{ phrase: 'end' }]],
  ])('%j', (text, patterns) => expect(parsePatterns(text)).toEqual(patterns));

  it('matches phrases literally, across white space, with the match’s capital', () => {
    const text = 'Going forward we will (a+)+$ see. going   forward! C++ rocks.';
    expect(run(text, 'pattern', 'going forward -> from now on\n(a+)+$\nC++')).toEqual([
      ['pattern', 'Going forward', 'From now on', 'From now on we will (a+)+$ see. going   forward! C++ rocks.'],
      ['pattern', '(a+)+$'],
      ['pattern', 'going   forward', 'from now on', 'Going forward we will (a+)+$ see. from now on! C++ rocks.'],
      ['pattern', 'C++'],
    ]);
  });
});

describe('suggestions keep the capital', () => {
  it.each([
    ['End result', 'result', 'Result'],
    ['end result', 'result', 'result'],
    ['Pin number', 'PIN', 'PIN'],
    ['Very', '', ''],
  ])('%j → %j', (matched, suggestion, out) => expect(keepCapital(matched, suggestion)).toBe(out));
});

describe('ignore keys', () => {
  it('keys a finding by its check and text, and here by its context', () => {
    const text = 'First line. It was  Very\tgood! Next';
    const finding = checkText(text, { checks: only('filler') })[0];
    expect(ignoreKey(finding)).toBe('filler|very');
    expect(ignoreHereKey(finding, text)).toBe('filler|very|It was Very good');
    const long = 'x'.repeat(81);
    expect(ignoreHereKey({ check: 'pattern', text: long, from: 0, to: 81 }, `${long} and more`)).toBe(
      `pattern|${long}|${long}`,
    );
  });
});

describe('sentence rhythm', () => {
  it('buckets prose sentences by words', () => {
    const text =
      '# Title words here\n\nOne two. ' +
      'W '.repeat(7) +
      'end. ' +
      'W '.repeat(20) +
      'x. ' +
      'W '.repeat(30) +
      'y.\n\n```\nCode code.\n```';
    expect(sentenceRhythm(text).map((s) => [s.words, s.bucket])).toEqual([
      [2, 1],
      [8, 2],
      [21, 3],
      [31, 4],
    ]);
  });
});
