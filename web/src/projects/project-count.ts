/** The sidebar's line for the number of stored projects. */
export function projectCountLabel(count: number): string {
  if (count === 0) return "Nessun progetto";
  return count === 1 ? "1 progetto" : `${count} progetti`;
}
