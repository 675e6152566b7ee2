<!.FactoryWindow>
</html>
