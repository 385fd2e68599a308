// A host that records every call as it goes over the wire and answers from a table.
import type { Json, LeaveStep, RawHeaders } from '../host';

type Answer = (args: unknown) => unknown;

export function fakeHost(answers: Record<string, Answer> = {}) {
  const calls: unknown[][] = [];
  const listeners = new Map<string, Set<(p: Json) => void>>();
  let leave: ((step: LeaveStep) => Promise<boolean>) | null = null;
  const answer = async (name: string, args: unknown) => {
    const a = answers[name];
    return a ? a(args) : null;
  };
  return {
    present: true,
    calls,
    answers,
    invoke: <T>(name: string, args: Record<string, Json> = {}) => {
      calls.push([name, args]);
      return answer(name, args) as Promise<T>;
    },
    invokeRaw: <T>(name: string, bytes: Uint8Array | ArrayBuffer, headers: RawHeaders = {}) => {
      const body = [...new Uint8Array(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes))];
      calls.push([name, body, headers]);
      return answer(name, body) as Promise<T>;
    },
    // Recorded as one raw call: what reaches the host is the joined body.
    async invokeRawChunks<T>(
      name: string,
      chunks: AsyncIterable<Uint8Array> | Iterable<Uint8Array>,
      headers: RawHeaders = {},
    ): Promise<T> {
      // Listed when made, as a call is; its body fills as the chunks come.
      const body: number[] = [];
      calls.push([name, body, headers]);
      for await (const chunk of chunks) for (const byte of chunk) body.push(byte);
      return answer(name, body) as Promise<T>;
    },
    listen(event: string, handler: (p: Json) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)!.delete(handler);
    },
    fire(event: string, payload: Json = null) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
    onLeave(handler: (step: LeaveStep) => Promise<boolean>) {
      leave = handler;
      return () => {
        if (leave === handler) leave = null;
      };
    },
    /** A quit's step as the host takes it: the window agrees when nothing answers. */
    leaveStep: (step: LeaveStep) => (leave ? leave(step) : Promise.resolve(true)),
    close: async () => {
      calls.push(['shell:close']);
    },
    destroy: async () => {
      calls.push(['shell:destroy']);
    },
  };
}
export type FakeHost = ReturnType<typeof fakeHost>;
