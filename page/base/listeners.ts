// Listeners of one kind of news: each added one is told in order, may remove
// itself while it is told, and one that fails does not keep the others from
// hearing.

export type Listener<A extends unknown[]> = (...args: A) => void;

export function listenerSet<A extends unknown[] = []>() {
  const set = new Set<Listener<A>>();
  return {
    /** Adds a listener; gives the function that removes it. */
    add(listener: Listener<A>): () => void {
      // Wrapped, so one function added twice is two removable entries.
      const entry: Listener<A> = (...args) => listener(...args);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    call(...args: A): void {
      for (const listener of [...set]) {
        try {
          listener(...args);
        } catch (err) {
          console.error(err);
        }
      }
    },
    clear(): void {
      set.clear();
    },
  };
}
