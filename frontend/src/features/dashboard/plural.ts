import { count } from "../../lib/format";

// "1 voucher", "2 vouchers": the count in the user's grouping and the word
// that agrees with it.
export function counted(n: number, one: string, many: string): string {
  return `${count(n)}${n === 1 ? one : many}`;
}
