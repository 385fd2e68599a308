import { describe, expect, test } from 'vitest';
import { firstStrongDirection } from './direction';

describe('the direction of a text by its first strong character', () => {
  test.each([
    ['Arabic', 'مرحبا بالعالم', 'rtl'],
    ['Hebrew', 'שלום עולם', 'rtl'],
    ['Persian', 'سلام دنیا', 'rtl'],
    ['Syriac', 'ܫܠܡܐ', 'rtl'],
    ['Thaana', 'ދިވެހި', 'rtl'],
    ['English', 'Hello world', 'ltr'],
    ['Greek', 'Καλημέρα', 'ltr'],
    ['Chinese', '你好', 'ltr'],
    ['English first, then Arabic', 'Mirn يكتب', 'ltr'],
    ['Hebrew first, then English', 'כתוב in Mirn', 'rtl'],
    ['digits and marks before the Hebrew', '12. — (שלום)', 'rtl'],
    ['Arabic-Indic digits before English', '١٢٣ abc', 'ltr'],
    ['a right-to-left mark before English', '\u200fabc', 'rtl'],
    ['a left-to-right mark before Arabic', '\u200eمرحبا', 'ltr'],
    ['Arabic letters past astral-plane symbols', '😀 🎉 عربي', 'rtl'],
  ])('%s', (_name, text, direction) => {
    expect(firstStrongDirection(text)).toBe(direction);
  });

  test.each(['', '   ', '123 456', '١٢٣', '— * # > | - [ ]', '😀'])('none in %j', (text) => {
    expect(firstStrongDirection(text)).toBeNull();
  });
});
