// Static files imported from code resolve to their address in the build.
declare module "*.woff2" {
  const src: string | { src: string };
  export default src;
}
