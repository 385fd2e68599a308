// The writing aids' word lists. Phrases are matched as whole words, without
// regard to case; a blank inside a phrase matches any run of white space.

const words = (text: string): readonly string[] => text.split(',').map((w) => w.trim());
const pairs = (text: string): ReadonlyMap<string, string> =>
  new Map(
    text.split(';').map((pair) => {
      const [phrase, suggestion] = pair.split('→').map((s) => s.trim());
      return [phrase, suggestion] as [string, string];
    }),
  );

export const FILLERS = words(
  'just, really, very, actually, basically, literally, totally, simply, quite, rather, somewhat, pretty much, kind of, ' +
    'sort of, definitely, certainly, honestly, truly, extremely, absolutely, completely, essentially, practically, ' +
    'virtually, in fact, of course, needless to say, it is worth noting that, it should be noted that, ' +
    'for all intents and purposes',
);

export const REDUNDANCIES = pairs(
  'added bonus → bonus; advance planning → planning; advance warning → warning; past history → history; ' +
    'future plans → plans; end result → result; final outcome → outcome; free gift → gift; close proximity → proximity; ' +
    'each and every → each; basic fundamentals → fundamentals; completely finished → finished; ' +
    'completely eliminate → eliminate; unexpected surprise → surprise; join together → join; merge together → merge; ' +
    'combine together → combine; collaborate together → collaborate; revert back → revert; return back → return; ' +
    'repeat again → repeat; true fact → fact; brief summary → summary; absolutely essential → essential; ' +
    'new innovation → innovation; still remains → remains; general consensus → consensus; ' +
    'consensus of opinion → consensus; first began → began; plan ahead → plan; postpone until later → postpone; ' +
    'empty space → space; exact same → same; over exaggerate → exaggerate; personal opinion → opinion; ' +
    'sum total → total; safe haven → haven; very unique → unique; whether or not → whether; ' +
    'at this point in time → now; at the present time → now; in the near future → soon; ' +
    'due to the fact that → because; the reason why → the reason; ask the question → ask; pin number → PIN; ' +
    'atm machine → ATM; lcd display → LCD; twelve noon → noon; and also → and',
);

export const CLICHES = words(
  'at the end of the day, low-hanging fruit, think outside the box, in the nick of time, avoid like the plague, ' +
    'tip of the iceberg, perfect storm, par for the course, only time will tell, few and far between, the bottom line, ' +
    'move the needle, game changer, game-changer, back to square one, last but not least, it goes without saying, ' +
    'a blessing in disguise, better late than never, calm before the storm, cutting edge, cutting-edge, ' +
    'easier said than done, every cloud has a silver lining, fit as a fiddle, grass is always greener, ' +
    'hit the ground running, in this day and age, level playing field, needle in a haystack, on the same page, ' +
    'paradigm shift, push the envelope, raise the bar, read between the lines, think the world of, time will tell, ' +
    'touch base, when all is said and done, win-win, at the drop of a hat, all walks of life, the elephant in the room, ' +
    'a level of, going forward, circle back, deep dive, best of both worlds, crystal clear, let the cat out of the bag, ' +
    'like a kid in a candy store, nail it',
);

export const COMPLEX_WORDS = pairs(
  'utilise → use; utilize → use; utilisation → use; utilization → use; commence → start; commenced → started; ' +
    'facilitate → help; approximately → about; endeavour → try; endeavor → try; purchase → buy; purchased → bought; ' +
    'assistance → help; demonstrate → show; demonstrates → shows; subsequently → later; in order to → to; ' +
    'prior to → before; numerous → many; sufficient → enough; terminate → end; ascertain → find out; ' +
    'additional → more; individuals → people; obtain → get; regarding → about; in regard to → about; ' +
    'with regard to → about; require → need; requires → needs; transmit → send; initiate → start; modify → change; ' +
    'possess → have; inquire → ask; enquire → ask; accomplish → do; in the event that → if; ' +
    'for the purpose of → for; in excess of → more than; a number of → some; a majority of → most; at this time → now; ' +
    'in close proximity to → near; notwithstanding → despite; henceforth → from now on; aforementioned → this; ' +
    'ameliorate → improve; cognisant → aware; cognizant → aware; disseminate → spread; leverage → use; ' +
    'optimal → best; remuneration → pay; expedite → hurry; beneficial → helpful; component → part; ' +
    'consequently → so; nevertheless → still; magnitude → size',
);

export const IRREGULAR_PARTICIPLES: ReadonlySet<string> = new Set(
  words(
    'been, known, shown, given, taken, written, seen, done, made, built, sent, kept, left, found, told, held, brought, ' +
      'bought, caught, taught, thought, paid, said, sold, won, lost, hit, put, set, cut, shut, hurt, born, borne, worn, ' +
      'torn, sworn, drawn, grown, thrown, blown, flown, chosen, frozen, stolen, spoken, broken, woken, forgotten, gotten, ' +
      'hidden, ridden, bitten, eaten, beaten, fallen, driven, forgiven, risen, shaken, mistaken, understood, withdrawn, ' +
      'begun, sung, rung, drunk, sunk, spun, struck, stuck, hung, dug, fed, led, bred, fled, met, bent, lent, spent, ' +
      'dealt, felt, meant, swept, laid, sought, fought, bound, ground, wound, shot, lit, spread, quit, split, upset, ' +
      'cast, burst, forbidden, overlooked, overtaken, undertaken, overcome',
  ),
);

export const NOT_PARTICIPLES_ED: ReadonlySet<string> = new Set(
  words(
    'need, speed, seed, feed, bleed, breed, greed, shed, sled, hundred, naked, sacred, wicked, rugged, ragged, beloved, ' +
      'kindred, bed, red, wed, indeed, aged, tired, interested, excited, worried, bored, scared, pleased, ashamed, ' +
      'supposed, used, married, concerned, prepared, determined, convinced, satisfied',
  ),
);

export const NOT_ADVERBS_LY: ReadonlySet<string> = new Set(
  words(
    'only, family, early, daily, weekly, monthly, yearly, hourly, nightly, reply, apply, supply, belly, holy, ugly, ' +
      'july, italy, lovely, friendly, likely, unlikely, lonely, silly, jelly, rally, ally, bully, fly, ply, rely, ' +
      'multiply, imply, comply, assembly, anomaly, monopoly, butterfly, lily, emily, sally, billy, kelly, molly, holly, ' +
      'elderly, costly, deadly, lively, orderly, timely, cowardly, curly, chilly, hilly, oily, woolly, wobbly, bubbly, ' +
      'burly, surly, scaly, smelly, jolly, folly, trolley, gully, tally, valley, homily, melancholy, sly, wily, bodily, ' +
      'manly, womanly, brotherly, sisterly, motherly, fatherly, scholarly, heavenly, ghostly, stately, comely, homely, ' +
      'shapely, unruly, queenly, kingly, leisurely, beastly, measly, prickly, crinkly, wrinkly, sparkly, freckly, ' +
      'grizzly, drizzly, fully, sicily, napoli',
  ),
);

export const ALLOWED_TWICE: ReadonlySet<string> = new Set(
  words('had, that, is, do, bye, no, yes, ha, very, so, tut, well, knock, now, there'),
);

export const BE_FORMS = words('am, is, are, was, were, be, been, being, get, gets, got, gotten, getting');
export const PASSIVE_BETWEEN = words('not, never, also, often, already, always');
